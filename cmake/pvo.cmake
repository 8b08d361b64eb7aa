# Small helpers so that every folder declares its targets the same way.
#
#   pvo_library(name ...)          a shared library: built, installed, exported to the CMake package
#   pvo_public_headers(lib h ...)  the headers other folders and outside callers include;
#                                  lib gets a pkg-config file
#   pvo_folder_headers(t ...)      t sees every header of a folder (its own, or a white-box one)
#   pvo_program(name ...)          a program for users: built into <build>/bin, installed, --version
#   pvo_tests()                    the folder's tests/ joins the build when BUILD_TESTING is on
#   pvo_test(name ...)             a GoogleTest binary (only inside a folder added by pvo_tests())
#   pvo_test_helper(name ...)      a program only tests run: <build>/testbin, never installed
#
# Headers are private to their folder. A folder's targets (its libraries, programs, tests and
# test helpers) see all of its headers; every other target sees only the public headers, which
# pvo_public_headers() links into <build>/include at their path in the tree and installs from
# the same list. A header is always included by its path in the tree ("records/qvrlist.h").
# A folder's tests/ belongs to the folder; the toolkit's folders are one library and the
# groupware road's libraries one chain, so toolkit/ and groupware/ are one folder each.
#
# The installed copy (cmake --install) is laid out as cmake/install.cmake says: headers under
# include/pvo/<path in this tree>, the libraries in lib/pvo/, the programs in bin/ with their
# man pages, find_package(pvo [COMPONENTS <name>...]) giving targets pvo::<name>, and
# lib/pkgconfig/pvo-<name>.pc for each library with public headers.

set(PVO_PUBLIC_INCLUDE ${CMAKE_BINARY_DIR}/include)
# Made anew at each configure, so that a header taken off a list is no longer reachable.
file(REMOVE_RECURSE ${PVO_PUBLIC_INCLUDE} ${CMAKE_BINARY_DIR}/private)

# _pvo_folder(<out>): the folder, relative to the tree, whose headers the calling folder's
# targets see.
function(_pvo_folder out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/tests$" "" rel "${rel}")
  if(rel MATCHES "^(toolkit|groupware)(/|$)")
    set(rel ${CMAKE_MATCH_1})
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# pvo_folder_headers(<target> <PRIVATE|PUBLIC> [<folder>...]): <target> sees every header of
# the folders (relative to the tree; by default the calling folder's own) and the public
# headers. A folder other than its own is for white-box code only (fuzz targets, benchmarks),
# and for pvosetup, which lists the engine's store through the engine's query module and reads
# the journal of filings through mail/journal.h.
function(pvo_folder_headers target scope)
  set(folders ${ARGN})
  if(NOT folders)
    _pvo_folder(own)
    set(folders ${own})
  endif()
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "pvo_folder_headers(${target}): no folder ${folder}")
    endif()
    string(REPLACE "/" "_" id ${folder})
    set(root ${CMAKE_BINARY_DIR}/private/${id})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PVO_PUBLIC_INCLUDE}>)
endfunction()

# pvo_library(<name> SOURCES ... [LIBS ...])  ->  lib<name>.so
function(pvo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  pvo_folder_headers(${name} PRIVATE)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PVO_PUBLIC_INCLUDE}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pvo>)
  if(A_LIBS)
    target_link_libraries(${name} ${A_LIBS})
  endif()
  # lib<name>.so.<major> is the soname: a release that keeps the major version keeps the ABI.
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # One export set per library, so that find_package(pvo COMPONENTS ...) loads only those asked for.
  pvo_install_library(${name})
  set_property(GLOBAL APPEND PROPERTY PVO_LIBRARIES ${name})
endfunction()

# pvo_public_headers(<library> <header>...)
# Headers are named relative to the calling folder, linked into <build>/include and installed
# under include/pvo/ at their path in the tree, so that "trace/oxbytrace.h" is included the
# same way inside and outside. A header that several libraries share (platform/export.h) may
# be named by each.
function(pvo_public_headers lib)
  get_property(done GLOBAL PROPERTY PVO_PUBLIC_HEADER_FILES)
  foreach(h IN LISTS ARGN)
    get_filename_component(abs ${h} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "pvo_public_headers(${lib}): no header ${abs}")
    endif()
    if(abs IN_LIST done)
      continue()
    endif()
    list(APPEND done ${abs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    get_filename_component(dir ${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${PVO_PUBLIC_INCLUDE}/${dir})
    file(CREATE_LINK ${abs} ${PVO_PUBLIC_INCLUDE}/${rel} SYMBOLIC)
    install(FILES ${abs} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pvo/${dir})
  endforeach()
  set_property(GLOBAL PROPERTY PVO_PUBLIC_HEADER_FILES ${done})
  set_property(GLOBAL APPEND PROPERTY PVO_PUBLIC_LIBRARIES ${lib})
endfunction()

# pvo_program(<name> SOURCES ... [LIBS ...])
# PVO_VERSION (the project's version) is defined for platform/version.h and platform/cli.h (the
# command line), which only programs see, as they alone see platform/process.h and
# platform/installed.h.
function(pvo_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  pvo_folder_headers(${name} PRIVATE)
  set(programs ${CMAKE_BINARY_DIR}/program-include)
  file(MAKE_DIRECTORY ${programs}/platform)
  foreach(h version.h cli.h process.h installed.h)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/${h} ${programs}/platform/${h} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PRIVATE ${programs})
  target_compile_definitions(${name} PRIVATE PVO_VERSION="${PROJECT_VERSION}")
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  pvo_install_program(${name})
  set_property(GLOBAL APPEND PROPERTY PVO_PROGRAMS ${name})
endfunction()

# pvo_tests(): adds the calling folder's tests/ (when it has a CMakeLists.txt) if BUILD_TESTING is on.
macro(pvo_tests)
  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endmacro()

# The code under test keeps its optimisation and debug information; the tests' own code
# (assertions, fixtures, the GoogleTest templates they instantiate) gains no speed from -O2
# and takes twice as long to compile with it, and its full debug information a quarter
# more: -Og with line tables still steps and gives backtraces (the asan preset has all).
# Every test is position-independent code as Qt's users must be, so that one precompiled
# header serves them all.
function(_pvo_test_options name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og$<SEMICOLON>-g1> -fPIC
                                         $<$<CXX_COMPILER_ID:GNU>:-Winvalid-pch>)
endfunction()

# GoogleTest's header, precompiled once and reused by every test binary: it is most of a
# small test file's parse time. The target is compiled as the tests are (an executable,
# their options), since a header precompiled with other code options is not used.
function(_pvo_gtest_pch)
  if(TARGET pvo_gtest_pch)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/pvo_gtest_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// The test binaries reuse this target's precompiled GoogleTest header.\n")
  endif()
  add_executable(pvo_gtest_pch ${src})
  target_link_libraries(pvo_gtest_pch PRIVATE GTest::gtest GTest::gtest_main)
  _pvo_test_options(pvo_gtest_pch)
  target_precompile_headers(pvo_gtest_pch PRIVATE <gtest/gtest.h>)
endfunction()

# pvo_test(<name> SOURCES ... [LIBS ...] [PROPERTIES ...])
# One GoogleTest binary, its cases discovered when CTest runs so the build stays fast.
function(pvo_test name)
  if(NOT BUILD_TESTING)
    message(FATAL_ERROR "pvo_test(${name}) with BUILD_TESTING off: add the tests folder with pvo_tests()")
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  pvo_folder_headers(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  _pvo_test_options(${name})
  _pvo_gtest_pch()
  target_precompile_headers(${name} REUSE_FROM pvo_gtest_pch)
  # The build and source folders reach the tests compiled into testsupport: a list of
  # several variables does not survive the discovery script's property passing.
  if(A_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${A_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# pvo_test_helper(<name> SOURCES ... [LIBS ...]): found by tests with testsupport::helperPath().
function(pvo_test_helper name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  pvo_folder_headers(${name} PRIVATE)
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
  set_property(GLOBAL APPEND PROPERTY PVO_PROGRAMS ${name})
endfunction()

# The outside names of the libraries that public interfaces carry: the package's
# find_dependency() call and the pkg-config module. A new one joins this table.
set(PVO_OUTSIDE_XercesC::XercesC "XercesC;xerces-c")
set(PVO_OUTSIDE_Qt6::Widgets "Qt6 COMPONENTS Widgets;Qt6Widgets")
set(PVO_OUTSIDE_OpenSSL::Crypto "OpenSSL;libcrypto")
set(PVO_OUTSIDE_SQLite::SQLite3 "SQLite3;sqlite3")
set(PVO_OUTSIDE_CURL::libcurl "CURL;libcurl")
set(PVO_OUTSIDE_ICU::uc "ICU COMPONENTS uc;icu-uc")
set(PVO_OUTSIDE_ICU::i18n "ICU COMPONENTS i18n;icu-i18n")
set(PVO_OUTSIDE_Threads::Threads "Threads;")

# _pvo_link_item(<item> <out>): the library a link item names, without a $<LINK_ONLY:...>
# around it; empty for the folder markers of links made from other folders (::@...).
function(_pvo_link_item item out)
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  if(item MATCHES "^::@")
    set(item "")
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# What a library's link interface holds, its own libraries first: out_libs gets our
# libraries (the library itself included), out_outside the outside targets.
function(_pvo_interface lib out_libs out_outside)
  get_property(ours GLOBAL PROPERTY PVO_LIBRARIES)
  set(libs "")
  set(outside "")
  set(todo ${lib})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST libs)
      continue()
    endif()
    list(APPEND libs ${t})
    get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(d IN LISTS deps)
      _pvo_link_item("${d}" d)
      if(NOT d)
        continue()
      endif()
      if(d IN_LIST ours)
        list(APPEND todo ${d})
      elseif(DEFINED PVO_OUTSIDE_${d})
        list(APPEND outside ${d})
      elseif(TARGET ${d} OR d MATCHES "::")
        message(FATAL_ERROR "${lib} carries ${d} in its interface: add it to PVO_OUTSIDE_ in cmake/pvo.cmake")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES outside)
  set(${out_libs} ${libs} PARENT_SCOPE)
  set(${out_outside} ${outside} PARENT_SCOPE)
endfunction()

# _pvo_topological(<out>): every library after the libraries its interface carries.
function(_pvo_topological out)
  get_property(all GLOBAL PROPERTY PVO_LIBRARIES)
  set(order "")
  set(todo ${all})
  while(todo)
    set(left "")
    foreach(lib IN LISTS todo)
      _pvo_interface(${lib} libs outside)
      list(REMOVE_ITEM libs ${lib})
      set(ready TRUE)
      foreach(d IN LISTS libs)
        if(NOT d IN_LIST order)
          set(ready FALSE)
        endif()
      endforeach()
      if(ready)
        list(APPEND order ${lib})
      else()
        list(APPEND left ${lib})
      endif()
    endforeach()
    list(LENGTH todo before)
    list(LENGTH left after)
    if(before EQUAL after)
      message(FATAL_ERROR "The libraries ${left} need each other")
    endif()
    set(todo ${left})
  endwhile()
  set(${out} ${order} PARENT_SCOPE)
endfunction()

# Called once, when the whole tree is configured: the CMake package and the pkg-config files.
# find_package(pvo COMPONENTS a b) loads the libraries a and b, the libraries they need, and
# looks only for the outside packages those carry; without COMPONENTS it loads every library.
function(pvo_write_packages)
  include(CMakePackageConfigHelpers)
  set(pkgdir ${CMAKE_INSTALL_LIBDIR}/cmake/pvo)
  _pvo_topological(order)
  set(tables "")
  foreach(lib IN LISTS order)
    _pvo_interface(${lib} libs outside)
    set(packages "")
    foreach(o IN LISTS outside)
      list(GET PVO_OUTSIDE_${o} 0 package)
      list(APPEND packages "${package}")
    endforeach()
    string(APPEND tables "set(_pvo_needs_${lib} ${libs})\nset(_pvo_outside_${lib} \"${packages}\")\n")
    install(EXPORT pvo-${lib} NAMESPACE pvo:: FILE pvo-${lib}Targets.cmake DESTINATION ${pkgdir})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/package/pvoConfig.cmake
    "# The installed libraries of the PVO records system as targets pvo::<name>, one component\n"
    "# each: find_package(pvo COMPONENTS jovrane) loads libjovrane and what it needs, and looks\n"
    "# only for the outside packages those carry. Without COMPONENTS every library is loaded.\n"
    "include(CMakeFindDependencyMacro)\n"
    "# Each library after the ones it needs; what each needs (itself first) and its outside packages.\n"
    "set(_pvo_order ${order})\n${tables}"
    [=[
set(_pvo_wanted ${pvo_FIND_COMPONENTS})
if(NOT _pvo_wanted)
  set(_pvo_wanted ${_pvo_order})
endif()
set(_pvo_load "")
foreach(_pvo_c IN LISTS _pvo_wanted)
  if(NOT DEFINED _pvo_needs_${_pvo_c})
    set(pvo_${_pvo_c}_FOUND FALSE)
    if(pvo_FIND_REQUIRED_${_pvo_c})
      set(pvo_FOUND FALSE)
      set(pvo_NOT_FOUND_MESSAGE "pvo has no library ${_pvo_c}; its libraries are: ${_pvo_order}")
      return()
    endif()
    continue()
  endif()
  list(APPEND _pvo_load ${_pvo_needs_${_pvo_c}})
  set(pvo_${_pvo_c}_FOUND TRUE)
endforeach()
set(_pvo_outside "")
foreach(_pvo_l IN LISTS _pvo_load)
  list(APPEND _pvo_outside ${_pvo_outside_${_pvo_l}})
endforeach()
list(REMOVE_DUPLICATES _pvo_outside)
foreach(_pvo_o IN LISTS _pvo_outside)
  string(REPLACE " " ";" _pvo_o "${_pvo_o}")
  find_dependency(${_pvo_o})
endforeach()
foreach(_pvo_l IN LISTS _pvo_order)
  if(_pvo_l IN_LIST _pvo_load AND NOT TARGET pvo::${_pvo_l})
    include(${CMAKE_CURRENT_LIST_DIR}/pvo-${_pvo_l}Targets.cmake)
  endif()
endforeach()
]=])
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/pvoConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/pvoConfig.cmake ${CMAKE_BINARY_DIR}/package/pvoConfigVersion.cmake
          DESTINATION ${pkgdir})

  # The prefix is found from the file's own place, so an installed copy can move.
  file(RELATIVE_PATH up ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" up "${up}")
  get_property(public GLOBAL PROPERTY PVO_PUBLIC_LIBRARIES)
  list(REMOVE_DUPLICATES public)
  foreach(lib IN LISTS public)
    _pvo_interface(${lib} libs outside)
    list(TRANSFORM libs PREPEND "-l")
    list(JOIN libs " " libflags)
    set(requires "")
    foreach(o IN LISTS outside)
      list(GET PVO_OUTSIDE_${o} 1 module)
      if(module)
        list(APPEND requires ${module})
      endif()
    endforeach()
    list(JOIN requires " " requires)
    file(WRITE ${CMAKE_BINARY_DIR}/package/pvo-${lib}.pc
      "prefix=\${pcfiledir}/${up}\n"
      "libdir=\${prefix}/${PVO_INSTALL_LIBDIR}\n"
      "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/pvo\n\n"
      "Name: pvo-${lib}\n"
      "Description: lib${lib} of the PVO records system\n"
      "Version: ${PROJECT_VERSION}\n"
      "Requires: ${requires}\n"
      "Cflags: -I\${includedir}\n"
      "Libs: -L\${libdir} ${libflags}\n")
    install(FILES ${CMAKE_BINARY_DIR}/package/pvo-${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endfunction()

# Most of what a program pays before main is the loader binding symbols: it looks each one up
# through the loaded objects in load order, and the large outside libraries bind thousands of
# their own (the parser alone over eight thousand) where this tree's libraries bind a few
# hundred. So each program names first, ahead of this tree's libraries, those of the large
# outside libraries it loads anyway, largest first; it loads nothing more than before.
set(PVO_LOAD_FIRST XercesC::XercesC OpenSSL::Crypto Qt6::Core Qt6::Gui SQLite::SQLite3 Qt6::Widgets)
# Found once for the whole tree, so that their targets are seen from here as from every folder.
find_package(XercesC REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)

# _pvo_loaded(<target> <out>): the outside targets that <target> loads, through every library of
# this tree it links, privately or not, and the outside targets' own interfaces.
function(_pvo_loaded target out)
  set(seen "")
  set(outside "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      list(APPEND outside ${t})
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    foreach(d IN LISTS deps)
      _pvo_link_item("${d}" d)
      if(d AND TARGET ${d})
        get_target_property(real ${d} ALIASED_TARGET)
        if(real)
          set(d ${real})
        endif()
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${outside} PARENT_SCOPE)
endfunction()

# Called once, when the whole tree is configured.
function(pvo_load_order)
  get_property(programs GLOBAL PROPERTY PVO_PROGRAMS)
  foreach(p IN LISTS programs)
    _pvo_loaded(${p} loaded)
    set(first "")
    foreach(lib IN LISTS PVO_LOAD_FIRST)
      if(TARGET ${lib})
        get_target_property(real ${lib} ALIASED_TARGET)
        if(NOT real)
          set(real ${lib})
        endif()
        if(real IN_LIST loaded)
          list(APPEND first $<TARGET_LINKER_FILE:${real}>)
        endif()
      endif()
    endforeach()
    if(first)
      # Link options come before the objects and libraries on the command line, so these are
      # the first libraries the program needs.
      target_link_options(${p} PRIVATE LINKER:--push-state,--no-as-needed ${first} LINKER:--pop-state)
    endif()
  endforeach()
endfunction()
