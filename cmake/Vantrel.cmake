# Shared build helpers.
#
# vnt_add_library(<target> [PCH QTCORE|QTWIDGETS] [LIBS <libs>...] [EXCLUDE <regex>...])
#   One static library per folder; sources are every .cpp below the folder
#   (subfolders with their own CMakeLists.txt are left to those). PCH: the list of
#   library headers it precompiles (QTWIDGETS only for libraries built on Qt
#   Widgets: core and the engines' non-dialog code must not see them).
#
# vnt_add_tests(<folder> LIBS <libs>... [DEFINITIONS <defs>...])
#   The *_test.cpp files of a folder below tests/ are built into one test program
#   per label, t_<folder>_<label>; CTest lists every test by its own name through
#   gtest_discover_tests. The label follows the file name:
#   *_mariadb_test.cpp -> mariadb, *_gui_test.cpp -> gui, *_ftp_test.cpp -> ftp,
#   anything else -> unit. The folder's *_fixture.cpp/.h are compiled once into
#   t_<folder>_fixtures and linked into each of its programs. Each test still runs
#   in a process of its own.
include(GoogleTest)

# Precompiled headers: the heavy library headers every unit of a target parses
# (the standard library, Qt, GoogleTest) are compiled once per target. Project
# headers stay out, so editing one rebuilds only the units that include it.
# VNT_PCH=OFF builds without them, which shows a unit that misses an include.
option(VNT_PCH "Precompile the heavy library headers per target" ON)
set(VNT_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
    <mutex> <optional> <string> <string_view> <thread> <vector>)
set(VNT_PCH_QTCORE ${VNT_PCH_STD} <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash>
    <QList> <QObject> <QString> <QStringList> <QTimer> <QVariant>)
set(VNT_PCH_QTWIDGETS ${VNT_PCH_QTCORE} <QAction> <QApplication> <QCheckBox> <QComboBox>
    <QDialog> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QPainter> <QPlainTextEdit>
    <QPushButton> <QSplitter> <QVBoxLayout> <QWidget>)
set(VNT_PCH_TESTS ${VNT_PCH_QTWIDGETS} <QTemporaryDir> <QTest> <gtest/gtest.h> <gmock/gmock.h>)

# vnt_pch(<target> <list variable>)
function(vnt_pch target list)
  if(VNT_PCH)
    target_precompile_headers(${target} PRIVATE ${${list}})
  endif()
endfunction()

# Test programs: off until measured against the compiler cache, which takes
# their units from other checkouts only without a precompiled header.
option(VNT_TEST_PCH "Precompile the library headers of the test programs" OFF)
# The tests' own code (test files, fixtures, test support) is compiled for
# debugging in the optimised builds too: most of its compile time goes into
# generating code for the many test bodies and assertions, which takes -O2 over
# half as long again as -Og, and that code runs for moments. The libraries under
# test keep the build type's optimisation; Debug builds (the sanitizers') are left
# as they are.
set(VNT_TEST_OPT -Og CACHE STRING "Optimisation of the tests' own code in optimised builds (empty: the build type's)")
# vnt_test_opt(): for the targets of the calling folder and its subfolders.
macro(vnt_test_opt)
  if(VNT_TEST_OPT)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${VNT_TEST_OPT}>)
  endif()
endmacro()
# Test files share most of their headers (GoogleTest, Qt, the fake engine): compiled in
# batches, those are parsed and generated once per batch instead of once per file.
option(VNT_TEST_UNITY "Compile the test files of a program in batches" ON)
set(VNT_TEST_UNITY_BATCH 8 CACHE STRING "Test files per batch")
function(vnt_test_pch target)
  if(VNT_TEST_PCH)
    vnt_pch(${target} VNT_PCH_TESTS)
  endif()
endfunction()

# Libraries compile their small files in batches as well: each batch parses and
# generates the shared headers (Qt, the core contracts) once. A file longer than
# VNT_UNITY_ALONE lines compiles on its own: touching it rebuilds only itself. Below
# that, a file's headers still cost about as much as its own code (files of 800 to
# 950 lines spent two fifths to two thirds of their time parsing them), so it goes
# into a batch. Files in a batch share one translation unit, so a file-level name
# (helper, constant, type, macro) is used once per library.
option(VNT_UNITY "Compile the small files of a library in batches" ON)
set(VNT_UNITY_BATCH 8 CACHE STRING "Library files per batch")
set(VNT_UNITY_ALONE 1000 CACHE STRING "Files with more lines than this compile alone")

# vnt_unity(<target> <sources>...): batches of the target's small .cpp files.
function(vnt_unity target)
  if(NOT VNT_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VNT_UNITY_BATCH})
  foreach(s IN LISTS ARGN)
    if(s MATCHES "\\.cpp$")
      file(STRINGS ${s} lines)
      list(LENGTH lines n)
      if(n GREATER VNT_UNITY_ALONE)
        set_source_files_properties(${s} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

function(vnt_add_library target)
  cmake_parse_arguments(A "" "PCH" "LIBS;EXCLUDE" ${ARGN})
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
  if(A_PCH)
    vnt_pch(${target} VNT_PCH_${A_PCH})
  endif()
  vnt_unity(${target} ${srcs})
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
  cmake_parse_arguments(A "" "" "LIBS;DEFINITIONS" ${ARGN})
  get_filename_component(dir ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${dir}/*_fixture.cpp ${dir}/*_fixture.h)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" prefix "${rel}")

  # What every program of the folder and its fixtures compile and link with.
  set(common t_${prefix}_common)
  add_library(${common} INTERFACE)
  target_include_directories(${common} INTERFACE ${PROJECT_SOURCE_DIR}/tests ${dir})
  target_link_libraries(${common} INTERFACE ${A_LIBS} vnt_testsupport GTest::gtest GTest::gmock
                        Qt6::Test Qt6::Widgets Threads::Threads)
  target_compile_definitions(${common} INTERFACE
    VNT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VNT_BINARY_DIR="${CMAKE_BINARY_DIR}" ${A_DEFINITIONS})

  # Fixtures are compiled once and linked into each program of the folder.
  if(helpers)
    add_library(t_${prefix}_fixtures OBJECT ${helpers})
    target_link_libraries(t_${prefix}_fixtures PUBLIC ${common})
    set_target_properties(t_${prefix}_fixtures PROPERTIES AUTOMOC ON)
    vnt_test_pch(t_${prefix}_fixtures)
    set(common t_${prefix}_fixtures)
  endif()

  # One program per label, each test registered with CTest by its own name.
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    vnt_test_label(label ${name})
    list(APPEND files_${label} ${t})
    list(APPEND labels ${label})
    vnt_scan_tests(${t} alone_${label})
  endforeach()
  if(labels)
    list(REMOVE_DUPLICATES labels)
  endif()
  foreach(label IN LISTS labels)
    set(exe t_${prefix}_${label})
    add_executable(${exe} ${files_${label}})
    target_link_libraries(${exe} PRIVATE ${common})
    set_target_properties(${exe} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    vnt_test_pch(${exe})
    if(VNT_TEST_UNITY)
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VNT_TEST_UNITY_BATCH})
    endif()
    # Under a sanitizer a test computes several times as long (a backup test with
    # its 300,000 rows takes over a minute alone).
    if(VNT_SANITIZE)
      set(timeout 900)
    else()
      set(timeout 300)
    endif()
    # NO_PRETTY_VALUES: a parameterised test is named by its own name for the
    # parameter, without the parameter's printed value (an object's bytes, an
    # address), so that its name stays the same from build to build and CTest keeps
    # its time.
    gtest_discover_tests(${exe}
      PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout}
      DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
    vnt_test_schedule(${exe} ${label} "${alone_${label}}")
  endforeach()
endfunction()

# Tests on the one private server run side by side, each holding one of
# VNT_MARIADB_SLOTS slots (each test works in databases and accounts of its own).
# A test whose declaration has the line "// Alone on the server: <why>" right above
# it holds every slot, so it has the server to itself: a backup's global read lock
# waits for every other session's table locks and holds back their writes, and a
# server-wide counter counts every session. The mark stands at the test, so it moves
# with the test when the test is renamed.
set(VNT_MARIADB_SLOTS 16 CACHE STRING "Tests on the private MariaDB server at once")

# vnt_scan_tests(<test file> <var>): records the file's test names (Suite.Name, and
# Prefix/Suite.Name for parameterised ones) for the checks of the lists below, and
# appends to <var> the names of its tests marked to have the server alone.
function(vnt_scan_tests file var)
  file(READ ${file} src)
  # Semicolons would cut the matches below into several list items.
  string(REPLACE ";" "," src "${src}")
  # A changed file may add, rename or mark tests.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(decl "TEST(_F|_P)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
  string(REGEX MATCHALL "\n${decl}" found "\n${src}")
  set(names "")
  foreach(d IN LISTS found)
    string(REGEX REPLACE "^\n${decl}$" "\\2.\\3" n "${d}")
    list(APPEND names ${n})
  endforeach()
  string(REGEX MATCHALL "INSTANTIATE_TEST_SUITE_P\\([ \t\n]*[A-Za-z0-9_]+,[ \t\n]*[A-Za-z0-9_]+" inst "${src}")
  foreach(i IN LISTS inst)
    string(REGEX REPLACE "^INSTANTIATE_TEST_SUITE_P\\([ \t\n]*([A-Za-z0-9_]+),[ \t\n]*([A-Za-z0-9_]+)$" "\\1/\\2." pre "${i}")
    string(REGEX REPLACE "/.*" "" prefix "${pre}")
    string(REGEX REPLACE "^[^/]*/" "" suite "${pre}")
    foreach(n IN LISTS names)
      if(n MATCHES "^${suite}")
        set_property(GLOBAL APPEND PROPERTY VNT_TEST_NAMES "${prefix}/${n}")
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VNT_TEST_NAMES ${names})
  set(alone ${${var}})
  string(REGEX MATCHALL "\n// Alone on the server:[^\n]*\n${decl}" marked "\n${src}")
  foreach(m IN LISTS marked)
    string(REGEX REPLACE "^.*\n${decl}$" "\\2.\\3" n "${m}")
    list(APPEND alone ${n})
  endforeach()
  set(${var} ${alone} PARENT_SCOPE)
endfunction()

# Fails the configure step when a list of test names names a test that no test file
# declares (a renamed test would otherwise silently lose what the list gives it).
function(vnt_check_test_list listname)
  get_property(names GLOBAL PROPERTY VNT_TEST_NAMES)
  foreach(re IN LISTS ${listname})
    set(hit FALSE)
    foreach(n IN LISTS names)
      if(n MATCHES "${re}")
        set(hit TRUE)
        break()
      endif()
    endforeach()
    if(NOT hit)
      message(FATAL_ERROR "${listname}: \"${re}\" names no test of tests/")
    endif()
  endforeach()
endfunction()

# Tests that take seconds on any machine (a peer's time-out, a sampler's period,
# much data) start first, so that the run does not end waiting for one of them.
# CTest orders the others by the times it kept from earlier runs; a new build
# folder has none. The tests that need the server alone come before them: while
# they run, no other test on the server can.
set(VNT_TEST_SLOW
    "^IfxAdminTest\\.PasswordChangeOverTelnet$"
    "^ExplainTest\\.(FailuresLeaveTextAndServerFile|ServerFileComesByTlsAfterTrustAndIsRemovedEverywhere)$"
    "^HealthWindow\\.DefaultMySqlSetOpensAndEveryFormulaEvaluates$"
    "^GraphSampler\\."
    "^IfxWorkersTest\\.TablesUnloadedAndLoadedBackInParallel$"
    "^QueueFixture\\.BurstIsDeliveredOnceInOrderOneSecondAfterLastReport$"
    "^FtpClient\\."
    "^Plain(AndTls)?/FtpTab(Server|Plain)\\."
    "^DebuggerTest\\.StepsRunsToABreakpointAndTheRoutineGoesOnWithAChangedValue$"
    "^MySqlDebugKill\\."
    "^MySqlRestoreServerKill\\."
    "^MySqlBackupTest\\.BackupWhileColumnsAreAddedRestoresOrFailsClearly$"
    "^MySqlRestorePlanTest\\.(AParentAndItsChildRestoreWithSeveralWorkersWithoutWaitingOnThemselves|ARestoreWaitsForAUsersLockOnlyAFewSecondsAndNamesTheTable|TwoTablesWhoseDefaultsReadOneSequenceLoadSideBySide)$"
    "^InstallToPrefix\\."
    "^BuildScript\\.")

# vnt_test_schedule(<test program> <label> <tests that have the server alone>): the
# slots and the order of the program's tests, given once CTest has listed them (the
# list exists only then).
function(vnt_test_schedule exe label alone)
  # The lists' texts go into a script: their backslashes are written escaped.
  list(JOIN VNT_TEST_SLOW "|" slow)
  string(REPLACE "\\" "\\\\" slow "${slow}")
  set(text "foreach(t IN LISTS ${exe}_TESTS)
  if(t MATCHES \"${slow}\")
    set_tests_properties(\"\${t}\" PROPERTIES COST 100)
  endif()
endforeach()
")
  if(label STREQUAL "mariadb")
    set(all "")
    math(EXPR last "${VNT_MARIADB_SLOTS} - 1")
    foreach(i RANGE ${last})
      list(APPEND all mariadb_slot_${i})
    endforeach()
    string(APPEND text "set(alone \"${alone}\")
# A program not built yet lists no tests of its own.
foreach(a IN LISTS alone)
  list(FIND ${exe}_TESTS \"\${a}\" found)
  if(found EQUAL -1 AND NOT \"\${${exe}_TESTS}\" MATCHES \"^$|_NOT_BUILT\")
    message(FATAL_ERROR \"${exe}: the test \${a}, marked to have the server alone, is not in the program: build again\")
  endif()
endforeach()
if(NOT DEFINED vnt_slot)
  set(vnt_slot 0)
endif()
foreach(t IN LISTS ${exe}_TESTS)
  list(FIND alone \"\${t}\" isAlone)
  if(NOT isAlone EQUAL -1)
    set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${all}\" COST 1000)
  else()
    set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK mariadb_slot_\${vnt_slot})
    math(EXPR vnt_slot \"(\${vnt_slot} + 1) % ${VNT_MARIADB_SLOTS}\")
  endif()
endforeach()
")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_schedule.cmake)
  file(WRITE ${script} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# vnt_test_label(<var> <test file name without extension>)
function(vnt_test_label var name)
  if(name MATCHES "_mariadb_test$")
    set(${var} mariadb PARENT_SCOPE)
  elseif(name MATCHES "_gui_test$")
    set(${var} gui PARENT_SCOPE)
  elseif(name MATCHES "_ftp_test$")
    set(${var} ftp PARENT_SCOPE)
  else()
    set(${var} unit PARENT_SCOPE)
  endif()
endfunction()

# vnt_test_program(<var> <test file>): the test program a *_test.cpp is built into,
# for folders that add dependencies (plug-ins loaded at run time) to it.
function(vnt_test_program var file)
  get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${file} NAME_WE)
  get_filename_component(dir ${file} DIRECTORY)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" prefix "${rel}")
  vnt_test_label(label ${name})
  set(${var} t_${prefix}_${label} PARENT_SCOPE)
endfunction()

# Adds every subfolder that has a CMakeLists.txt.
function(vnt_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(c IN LISTS children)
    get_filename_component(d ${c} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()
