# The phone's program kit: add_phone_program(NAME SOURCES...) builds NAME.elf,
# an ARM program image the phone loads, with the flags, the service
# wrappers, the link script and the checks that qmagent and qmopen get.
#
# Use it from a project configured with the kit's cross compiler:
#
#   cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=<kit>/cmake/arm-none-eabi.cmake
#
# and in its CMakeLists.txt either
#   include(<kit>/cmake/phone_program.cmake)        # from a checkout
# or
#   find_package(QmPhoneKit REQUIRED)               # from an installed kit
# then
#   add_phone_program(hello hello.cpp)
#
# Besides NAME.elf, each program gets two targets that are built only when
# asked for:
#   run_NAME   runs it in the phone: qmphone --programs none --install NAME.elf,
#              with the script NAME.script beside its CMakeLists.txt, or one
#              line that starts it
#   gdb_NAME   the same run under gdb-multiarch, NAME.elf's symbols loaded;
#              QM_GDB_BATCH=FILE in the environment runs FILE's commands in
#              batch mode instead of a session
#
# Options (cache variables):
#   QM_PHONE_CHECKED  build checked images: undefined behaviour and bounds
#                     errors become undefined instructions the phone reports
#   QMPHONE           the phone's runner for run_NAME and gdb_NAME
#   QM_GDB            the debugger for gdb_NAME (gdb-multiarch)
include_guard(GLOBAL)

# The kit's root: platform/ and cmake/ side by side, in the source tree and
# in an installed kit alike.
get_filename_component(QM_KIT_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(QM_KIT_LINK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/phone_image.ld")
set(QM_KIT_IMAGE_CHECK "${CMAKE_CURRENT_LIST_DIR}/phone_image_check.cmake")

option(QM_PHONE_CHECKED "Build checked program images (undefined behaviour traps)" OFF)

# An installed kit has the runner beside it (PREFIX/bin); a checkout's build
# passes its own.
find_program(QMPHONE qmphone HINTS "${QM_KIT_ROOT}/../../bin" NO_DEFAULT_PATH)
find_program(QMPHONE qmphone)
find_program(QM_GDB gdb-multiarch)
set(QM_KIT_GDB_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/phone_gdb.sh")

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  message(FATAL_ERROR "add_phone_program needs the ARM cross compiler: configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=${QM_KIT_ROOT}/cmake/arm-none-eabi.cmake")
endif()

# The binutils beside the compiler.
get_filename_component(_qm_bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
find_program(QM_ARM_READELF arm-none-eabi-readelf HINTS "${_qm_bin}" REQUIRED)
find_program(QM_ARM_SIZE arm-none-eabi-size HINTS "${_qm_bin}" REQUIRED)
find_program(QM_ARM_NM arm-none-eabi-nm HINTS "${_qm_bin}" REQUIRED)

# ARMv5TE code for the ARM926, position independent, with no run time.
# Debug information in every build type: it lives in sections the phone never
# loads, so an image loads and runs exactly as it would without it.
set(QM_PHONE_COMPILE_OPTIONS
  -mcpu=arm926ej-s -marm -mfloat-abi=soft -fPIE -ffreestanding -g
  -ffunction-sections -fdata-sections -fexec-charset=cp1251 -Os
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
  -fno-unwind-tables -fno-asynchronous-unwind-tables
  -Wall -Wextra)
# Only relative relocations (-pie without a dynamic linker), nothing left
# undefined, no relocations in the code, the phone's segments.
set(QM_PHONE_LINK_OPTIONS
  -nostdlib -nostartfiles -Wl,-pie -Wl,--no-dynamic-linker -Wl,--gc-sections -Wl,-e,main
  -Wl,--hash-style=sysv -Wl,--no-undefined -Wl,-z,defs -Wl,-z,text
  -Wl,-z,max-page-size=16 -Wl,-z,common-page-size=16
  "-Wl,-T,${QM_KIT_LINK_SCRIPT}"
  # Named entities stay in the image, so the phone and the tests find them.
  -Wl,--export-dynamic)

if(QM_PHONE_CHECKED)
  # Each check becomes an undefined instruction, so no run-time library is needed.
  set(QM_PHONE_CHECK_OPTIONS -fsanitize=undefined -fsanitize-undefined-trap-on-error)
  include(CheckCXXCompilerFlag)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=bounds -fsanitize-undefined-trap-on-error")
  check_cxx_compiler_flag(-fsanitize=bounds QM_ARM_HAS_SANITIZE_BOUNDS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(QM_ARM_HAS_SANITIZE_BOUNDS)
    list(APPEND QM_PHONE_CHECK_OPTIONS -fsanitize=bounds)
  endif()
  list(APPEND QM_PHONE_COMPILE_OPTIONS ${QM_PHONE_CHECK_OPTIONS})
endif()

# The service wrappers, the image release and the routines the compiler
# calls on its own: once per build, shared by every program.
function(_qm_phone_platform)
  if(TARGET qm_phone_platform)
    return()
  endif()
  add_library(qm_phone_platform OBJECT
    "${QM_KIT_ROOT}/platform/svc_wrappers.cpp"
    "${QM_KIT_ROOT}/platform/image_release.cpp"
    "${QM_KIT_ROOT}/platform/libc_support.cpp")
  target_compile_options(qm_phone_platform PRIVATE ${QM_PHONE_COMPILE_OPTIONS})
  target_compile_features(qm_phone_platform PRIVATE cxx_std_20)
  target_include_directories(qm_phone_platform PUBLIC "${QM_KIT_ROOT}" "${QM_KIT_ROOT}/platform")
  # The copy loops must stay loops, not become calls to themselves.
  set_source_files_properties("${QM_KIT_ROOT}/platform/libc_support.cpp"
    TARGET_DIRECTORY qm_phone_platform
    PROPERTIES COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
endfunction()

function(add_phone_program name)
  if(NOT ARGN)
    message(FATAL_ERROR "add_phone_program(${name}): no sources")
  endif()
  _qm_phone_platform()
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:qm_phone_platform>)
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${QM_KIT_LINK_SCRIPT}")
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_compile_options(${name} PRIVATE ${QM_PHONE_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE "${QM_KIT_ROOT}" "${QM_KIT_ROOT}/platform")
  target_link_options(${name} PRIVATE ${QM_PHONE_LINK_OPTIONS} ${QM_PHONE_CHECK_OPTIONS})
  target_link_libraries(${name} PRIVATE gcc)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DIMAGE=$<TARGET_FILE:${name}>" "-DREADELF=${QM_ARM_READELF}"
            "-DSIZE=${QM_ARM_SIZE}" "-DNM=${QM_ARM_NM}"
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${name}>;$<TARGET_OBJECTS:qm_phone_platform>,|>"
            -P "${QM_KIT_IMAGE_CHECK}"
    VERBATIM)
  _qm_phone_run_targets(${name})
endfunction()

# run_NAME and gdb_NAME.
function(_qm_phone_run_targets name)
  set(script "${CMAKE_CURRENT_SOURCE_DIR}/${name}.script")
  if(NOT EXISTS "${script}")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.run.script")
    file(WRITE "${script}" "0s start ${name}\n")
  endif()
  if(QMPHONE)
    set(run_args --programs none --install "$<TARGET_FILE:${name}>" --script "${script}")
    add_custom_target(run_${name}
      COMMAND "${QMPHONE}" ${run_args}
      DEPENDS ${name}
      COMMENT "Running ${name} in the phone"
      USES_TERMINAL VERBATIM)
    add_custom_target(gdb_${name}
      COMMAND sh "${QM_KIT_GDB_SCRIPT}" "${QM_GDB}" "$<TARGET_FILE:${name}>" "${QMPHONE}" ${run_args}
      DEPENDS ${name}
      COMMENT "Running ${name} in the phone under gdb"
      USES_TERMINAL VERBATIM)
  else()
    foreach(target run_${name} gdb_${name})
      add_custom_target(${target}
        COMMAND "${CMAKE_COMMAND}" -E echo "${target}: no phone runner; configure with -DQMPHONE=PATH/qmphone"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
    endforeach()
  endif()
endfunction()
