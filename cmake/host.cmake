include(ExternalProject)

add_compile_options(-O1)
add_subdirectory(image/tools)

ExternalProject_Add(target
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${PROJECT_BINARY_DIR}/target"
    CMAKE_ARGS
        --log-level=NOTICE
        "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm_toolchain.cmake"
        "-DTORVA_LIBFDT_DIR=${libfdt_dir}"
        "-DTORVA_XZ_DIR=${xz_dir}"
        "-DTORVA_TESTS=${TORVA_TESTS}"
    LOG_CONFIGURE ON
    LOG_OUTPUT_ON_FAILURE ON
    LOG_BUILD ON
    LOG_MERGED_STDOUTERR ON
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

if(TORVA_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()
