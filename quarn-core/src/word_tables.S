/* The images of the word tables (word_table.hpp) that core_make_word_tables
   builds from the word lists at build time, kept as read-only data: they are
   read in place, page by page, as lookups need them. The build passes each
   image's path as a macro. */

        .section .rodata
        .balign 4
        .globl quarn_word_table_image
        .type quarn_word_table_image, @object
quarn_word_table_image:
        .incbin QUARN_WORD_TABLE_IMAGE
        .size quarn_word_table_image, . - quarn_word_table_image

        .balign 4
        .globl quarn_english_forms_image
        .type quarn_english_forms_image, @object
quarn_english_forms_image:
        .incbin QUARN_ENGLISH_FORMS_IMAGE
        .size quarn_english_forms_image, . - quarn_english_forms_image

        /* No executable stack. */
        .section .note.GNU-stack, "", @progbits
