# The phone's program kit, installed: find_package(QmPhoneKit) gives
# add_phone_program (phone_program.cmake). Configure the project with
# -DCMAKE_TOOLCHAIN_FILE=<this folder>/arm-none-eabi.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/phone_program.cmake)
set(QmPhoneKit_FOUND TRUE)
