# The kit as an outside project uses it, run by ctest:
#   cmake -DKIT=SOURCE -DKIT_BUILD=BUILD -DWORK=DIR -DNORMAL_HELLO=FILE -P outside_project.cmake
# 1. a copy of examples/hello built against the checkout gives the same
#    image as the project's own build;
# 2. the same through an installed kit and find_package, whose run_hello
#    runs it with the runner installed beside the kit;
# 3. each program of bad/ fails to build, with its reason.
cmake_minimum_required(VERSION 3.25)
find_program(OBJCOPY arm-none-eabi-objcopy REQUIRED)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}\n${err}")
  endif()
endfunction()

# The same image but for its debug information, which names the folders it
# was built in.
function(same_image built)
  foreach(image built NORMAL_HELLO)
    execute_process(COMMAND "${OBJCOPY}" --strip-debug "${${image}}" "${WORK}/${image}.stripped" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${OBJCOPY} --strip-debug ${${image}} failed")
    endif()
  endforeach()
  file(SHA256 "${WORK}/built.stripped" a)
  file(SHA256 "${WORK}/NORMAL_HELLO.stripped" b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${built} differs from ${NORMAL_HELLO}: the kit gives other flags than our build")
  endif()
endfunction()

# 1. From the checkout.
file(COPY "${KIT}/examples/hello" DESTINATION "${WORK}")
run("configuring hello against the checkout"
  ${CMAKE_COMMAND} -S "${WORK}/hello" -B "${WORK}/hello/build" -G Ninja -DQM_KIT=${KIT}
  -DCMAKE_TOOLCHAIN_FILE=${KIT}/cmake/arm-none-eabi.cmake)
run("building hello" ${CMAKE_COMMAND} --build "${WORK}/hello/build")
same_image("${WORK}/hello/build/hello.elf")

# 2. From an installed kit.
run("installing the kit" ${CMAKE_COMMAND} --install "${KIT_BUILD}" --component kit --prefix "${WORK}/prefix")
set(installed "${WORK}/prefix/share/QmPhoneKit")
file(COPY "${installed}/examples/hello" DESTINATION "${WORK}/from-install")
run("configuring hello against the installed kit"
  ${CMAKE_COMMAND} -S "${WORK}/from-install/hello" -B "${WORK}/from-install/build" -G Ninja
  -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_TOOLCHAIN_FILE=${installed}/cmake/arm-none-eabi.cmake)
run("building hello" ${CMAKE_COMMAND} --build "${WORK}/from-install/build")
same_image("${WORK}/from-install/build/hello.elf")
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/from-install/build" --target run_hello
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "released hello" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "run_hello of the installed kit did not run hello:\n${out}\n${err}")
endif()
if(NOT EXISTS "${WORK}/prefix/bin/qmphone")
  message(FATAL_ERROR "the installed kit has no runner beside it")
endif()

# 3. What the kit refuses, and why.
run("configuring the refusals"
  ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/bad" -B "${WORK}/bad" -G Ninja -DQM_KIT=${KIT}
  -DCMAKE_TOOLCHAIN_FILE=${KIT}/cmake/arm-none-eabi.cmake)
set(reasons
  "undefined|undefined reference to `not_in_the_phone'"
  "weak_call|undefined symbol perhaps_there"
  "weak_data|undefined symbol perhaps_data"
  "constructor|has INIT_ARRAY"
  "text_reloc|read-only segment has dynamic relocations")
foreach(case IN LISTS reasons)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} target)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${case}" ${from} -1 reason)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/bad" --target ${target}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${target}: the build passed; it must fail with: ${reason}")
  endif()
  string(FIND "${out}${err}" "${reason}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${target}: the build failed, but not with '${reason}':\n${out}\n${err}")
  endif()
  if(EXISTS "${WORK}/bad/${target}.elf")
    message(FATAL_ERROR "${target}: a refused image was left behind")
  endif()
  message(STATUS "${target}: refused (${reason})")
endforeach()
