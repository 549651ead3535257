enable_language(ASM)

# image/pack.sh looks for the parts of the image here.
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")

# Plain ARMv7-A has no hardware division. With the MMU off an unaligned access faults.
add_compile_options(
    -march=armv7-a -marm -mfloat-abi=soft -mno-unaligned-access
    -ffreestanding -fno-stack-protector -ffunction-sections -fdata-sections -Os -g
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti>")

# Code that reaches its data relative to the program counter and so runs at any address as it is.
add_library(pc_relative INTERFACE)
target_compile_options(pc_relative INTERFACE
    -fpie "$<$<COMPILE_LANGUAGE:C,CXX>:-include${PROJECT_SOURCE_DIR}/include/hidden_visibility.h>")

# Code that the final link optimises for size, as one whole. Its objects hold machine code as well,
# so the routines that nothing calls are compiled too.
add_library(compact INTERFACE)
target_compile_options(compact INTERFACE -flto -ffat-lto-objects
    -fbuiltin -fmerge-all-constants -fno-move-loop-invariants -fno-strict-aliasing)

add_libfdt(fdt)
target_link_libraries(fdt PRIVATE pc_relative compact)

add_subdirectory(image)
add_subdirectory(startup)
add_subdirectory(uefi)
add_subdirectory(demo)
if(TORVA_TESTS)
    add_subdirectory(tests/target)
endif()
