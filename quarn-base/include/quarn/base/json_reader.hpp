#pragma once
// The strict JSON reader and the typed access that record readers build on,
// in three parts: the values with their places in the text and the error
// type (json_value.hpp), the parser (json_parser.hpp), and the typed reads
// with the record reader (json_typed_readers.hpp). A record reader needs all
// three, so readers include this header.
//
// Messages follow one style: "invalid type: string \"x\", expected a boolean",
// "invalid value: integer `-1`, expected u32", "missing field `id`",
// "duplicate field `id`", "unknown variant `x`, expected `a` or `b`",
// "invalid length 1, expected struct QuarnPlan with 2 elements", and the
// syntax messages ("EOF while parsing a value", "expected value",
// "trailing characters", "trailing comma", "expected `,` or `]`", ...).

#include "quarn/base/json_parser.hpp"
#include "quarn/base/json_typed_readers.hpp"
#include "quarn/base/json_value.hpp"
