# Writes the one source an area's test executable is compiled from: every header its test files
# include, once and at the top, then each test file inside a namespace named after the file, in an
# unnamed one as the file's own tests would be alone. The headers are read before any file is
# opened, so the files' own includes find them already read; the namespaces keep one file's
# helpers apart from another's, as separate sources kept them.
# Compiled as one, the area parses Qt's, GoogleTest's and the fixtures' headers once, and
# compiles each inline function and template it uses once, where every file did so on its own.
# The files are included by name, found on the area's include path, so that the made source is
# the same in every checkout and a compiler cache can reuse its object.
# Run as a build step: cmake -DOUTPUT=FILE -DSOURCES="A.cpp;B.cpp" -P TestArea.cmake
cmake_minimum_required(VERSION 3.25)

# An include under a condition would be hoisted out of it and made unconditional: such a file is
# refused with the reason, rather than compiled as something it does not say.
set(includes "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*(include[ \t]*[<\"]|if|endif)")
  set(depth 0)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^#[ \t]*if")
      math(EXPR depth "${depth} + 1")
    elseif(line MATCHES "^#[ \t]*endif")
      math(EXPR depth "${depth} - 1")
    elseif(depth GREATER 0)
      message(FATAL_ERROR "${source}: '${line}' stands under a condition; the area's gathered source "
        "would include it unconditionally. Include it unconditionally, or make the file an area of its own.")
    else()
      list(APPEND includes "${line}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES includes)

set(text "// Made by the build from the test files named below; edit those files, not this one.\n")
foreach(line IN LISTS includes)
  string(APPEND text "${line}\n")
endforeach()
foreach(source IN LISTS SOURCES)
  get_filename_component(file "${source}" NAME)
  get_filename_component(name "${source}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${name}" name)
  string(APPEND text "\nnamespace {\nnamespace file_${name} {\n#include \"${file}\"\n}  // namespace file_${name}\n}  // namespace\n")
endforeach()

# Rewritten only when it changes, so a build that changed nothing compiles nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
