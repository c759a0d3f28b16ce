# Builds the Debian package into a scratch folder and checks its control
# fields and contents: everything under /usr, owned by root, the same files
# as the install, the dependencies shlibdeps found plus our own, and lintian
# finds neither errors nor warnings.
#   cmake -DBUILD_DIR= -DEXECUTABLE= -DEXE_NAME= -DAPP_ID= -DICON_SIZES=
#         -DWORK_DIR= -DCPACK= -DDPKG_DEB= -DLINTIAN= -P check_deb.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expected_tree.cmake)
quillmoss_skip_without_executable()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs deb_count)
if(NOT deb_count EQUAL 1)
  message(FATAL_ERROR "cpack made ${deb_count} packages, not one: ${debs}\n${out}")
endif()
get_filename_component(deb_name ${debs} NAME)
if(NOT deb_name MATCHES "^quillmoss_[0-9.]+_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "Unexpected package file name ${deb_name}")
endif()

function(control_field out field)
  execute_process(COMMAND ${DPKG_DEB} --field ${debs} ${field}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

control_field(package Package)
control_field(section Section)
control_field(depends Depends)
control_field(recommends Recommends)
control_field(homepage Homepage)
control_field(maintainer Maintainer)
control_field(description Description)
if(NOT package STREQUAL "quillmoss" OR NOT section STREQUAL "net")
  message(FATAL_ERROR "Package '${package}', Section '${section}'")
endif()
if(homepage STREQUAL "" OR maintainer STREQUAL "" OR description STREQUAL "")
  message(FATAL_ERROR "Homepage, Maintainer or Description is empty")
endif()
# Depends: ours, plus what dpkg-shlibdeps read off the executable.
string(REPLACE ", " ";" depends_list "${depends}")
set(names)
foreach(dep IN LISTS depends_list)
  string(REGEX REPLACE " .*" "" dep_name "${dep}")
  list(APPEND names ${dep_name})
endforeach()
foreach(name xdg-utils ca-certificates libc6 libqt6widgets6)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "Depends lacks ${name}: ${depends}")
  endif()
endforeach()
if(NOT depends MATCHES "libcurl[^ ,]* \\(>=" OR NOT depends MATCHES "libpcre2-16-[^ ,]* \\(>=")
  message(FATAL_ERROR "Depends lacks the versioned libcurl or libpcre2-16 found by shlibdeps: ${depends}")
endif()
if(NOT recommends MATCHES "(^|, )fonts-arphic-uming(,|$)")
  message(FATAL_ERROR "Recommends lacks fonts-arphic-uming: ${recommends}")
endif()

# Contents: "perms owner/group size date time ./path" per entry.
execute_process(COMMAND ${DPKG_DEB} --contents ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE listing)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(files)
foreach(entry IN LISTS entries)
  if(entry STREQUAL "")
    continue()
  endif()
  if(NOT entry MATCHES "^([-dl])[rwxst-]+ root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
    message(FATAL_ERROR "Entry not owned by root/root or unreadable: ${entry}")
  endif()
  set(kind ${CMAKE_MATCH_1})
  string(REGEX REPLACE "/$" "" path "${CMAKE_MATCH_2}")
  if(NOT path STREQUAL "" AND NOT path STREQUAL "usr" AND NOT path MATCHES "^usr/")
    message(FATAL_ERROR "The package puts ${path} outside /usr")
  endif()
  if(NOT kind STREQUAL "d")
    list(APPEND files ${path})
  endif()
  if(path STREQUAL "usr/bin/${EXE_NAME}" AND NOT entry MATCHES "^-rwxr-xr-x")
    message(FATAL_ERROR "usr/bin/${EXE_NAME} is not mode 0755: ${entry}")
  endif()
endforeach()
list(SORT files)
quillmoss_expected_files(expected usr)
quillmoss_compare_lists("The package's file list" "${expected}" "${files}")

# Debian's own check of a package: no error and no warning. Its output is
# shown either way, so that the log says what lintian saw.
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
if(NOT rc EQUAL 0 OR lintian_out MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian (${LINTIAN}) found errors or warnings (${rc}):\n${lintian_out}${lintian_err}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message("Package ${deb_name} as expected\nDepends: ${depends}\nRecommends: ${recommends}\n"
        "lintian: no errors, no warnings\n${lintian_out}")
