# One INTERFACE target carries the options every target is compiled with. It
# carries no include directory: each library publishes its own headers.
add_library(quillmoss_options INTERFACE)
# Beyond -Wall -Wextra: shadowed names, C-style casts, and conversions that
# may change a value (a size narrowed to an int), the faults text and buffer
# code is prone to. -Wsign-conversion stays off: on this code it flags only
# indexes known to be in range.
# clang's -Wconversion takes in -Wsign-conversion and more, so the extra
# set is GCC's: clang (the fuzz build) keeps -Wall -Wextra.
target_compile_options(quillmoss_options INTERFACE -Wall -Wextra
  "$<$<CXX_COMPILER_ID:GNU>:-Wshadow;-Wold-style-cast;-Wconversion>")
# Only the CI and sanitizer presets stop on a warning: a newer compiler's new
# warning must not break a user's or a packager's build.
if(QUILLMOSS_WERROR)
  target_compile_options(quillmoss_options INTERFACE -Werror)
endif()

# Qt code converts GBK text to QString only through the text library.
add_library(quillmoss_qt_options INTERFACE)
target_link_libraries(quillmoss_qt_options INTERFACE quillmoss_options)
target_compile_definitions(quillmoss_qt_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_CONTEXTLESS_CONNECT)

# Sanitizers travel with the options target too: every library, test and
# tool links it, directly or through a library it links publicly.
if(QUILLMOSS_SANITIZE STREQUAL "address")
  target_compile_options(quillmoss_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quillmoss_options INTERFACE -fsanitize=address,undefined)
elseif(QUILLMOSS_SANITIZE STREQUAL "thread")
  target_compile_options(quillmoss_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quillmoss_options INTERFACE -fsanitize=thread)
elseif(NOT QUILLMOSS_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLMOSS_SANITIZE must be empty, address or thread")
endif()
