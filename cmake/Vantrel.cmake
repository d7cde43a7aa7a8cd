# Shared build helpers.
#
# vnt_add_library(<target> <folder> [QT <components>...] [LIBS <libs>...])
#   One static library per folder; sources are every .cpp below the folder
#   (subfolders with their own CMakeLists.txt are left to those).
#
# vnt_add_tests(<folder> LIBS <libs>...)
#   Every *_test.cpp in the folder becomes one test executable, registered with
#   CTest through gtest_discover_tests. The label follows the file name:
#   *_mariadb_test.cpp -> mariadb, *_gui_test.cpp -> gui, *_ftp_test.cpp -> ftp,
#   anything else -> unit.
include(GoogleTest)

function(vnt_add_library target)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  # Leave out subfolders that build their own targets.
  file(GLOB_RECURSE sublists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sl IN LISTS sublists)
    get_filename_component(sd ${sl} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sd}/")
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    # A folder whose code is still to come: keep the target so the layering stands.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int ${target}_empty; }\n")
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  # The moc step only notices changes to files it already knows: when a re-glob
  # adds or removes files, drop its stamp so it runs again.
  set(listfile ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(oldlist "")
  if(EXISTS ${listfile})
    file(READ ${listfile} oldlist)
  endif()
  if(NOT oldlist STREQUAL "${srcs}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${listfile} "${srcs}")
  endif()
endfunction()

function(vnt_add_tests folder)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${folder}/*_fixture.cpp ${folder}/*_fixture.h)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    string(REPLACE "/" "_" prefix "${folder}")
    set(exe "t_${prefix}_${name}")
    add_executable(${exe} ${t} ${helpers})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/${folder})
    target_link_libraries(${exe} PRIVATE ${A_LIBS} vnt_testsupport GTest::gtest GTest::gmock Qt6::Test Qt6::Widgets Threads::Threads)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(${exe} PRIVATE
      VNT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VNT_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(name MATCHES "_mariadb_test$")
      set(label mariadb)
    elseif(name MATCHES "_gui_test$")
      set(label gui)
    elseif(name MATCHES "_ftp_test$")
      set(label ftp)
    else()
      set(label unit)
    endif()
    gtest_discover_tests(${exe}
      PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300
      DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endforeach()
endfunction()

# Adds every subfolder that has a CMakeLists.txt.
function(vnt_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(c IN LISTS children)
    get_filename_component(d ${c} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()
