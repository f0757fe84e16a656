# cmake -P uninstall.cmake <install_manifest.txt>: removes every file the
# install listed (folders stay; other programs' files may share them).
set(manifest ${CMAKE_ARGV3})
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to uninstall: ${manifest} is missing (run the install first)")
endif()
file(STRINGS "${manifest}" installed)
foreach(file IN LISTS installed)
  if(EXISTS "$ENV{DESTDIR}${file}" OR IS_SYMLINK "$ENV{DESTDIR}${file}")
    message(STATUS "Removing $ENV{DESTDIR}${file}")
    file(REMOVE "$ENV{DESTDIR}${file}")
  endif()
endforeach()
