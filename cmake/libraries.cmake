# The two libraries. Their sources are compiled unchanged and never enter the repository.

set(TORVA_LIBFDT_DIR "" CACHE PATH "Folder with libfdt's .c and .h files; empty to download them")
set(TORVA_XZ_DIR "" CACHE PATH "Folder with XZ Embedded's .c and .h files; empty to download them")

# Sets <name>_dir to the folder in <setting> or, without one, to a download.
# The arguments after <header> go to fetch_library.sh.
function(locate_library name setting header package tarball sha256 pattern)
    set(folder "${${setting}}")
    if(NOT folder)
        # Named for the pin, so that a new one is fetched and compiled in an old build folder too.
        string(SUBSTRING "${sha256}" 0 8 pin)
        set(folder "${PROJECT_BINARY_DIR}/libraries/${name}-${pin}")
        if(NOT EXISTS "${folder}")
            message(NOTICE "Fetching ${name}")
            execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch_library.sh"
                "${folder}" "${package}" "${tarball}" "${sha256}" "${pattern}")
        endif()
    endif()
    if(NOT EXISTS "${folder}/${header}")
        message(FATAL_ERROR "There is no ${header} in ${folder}. Set ${setting} to a copy of ${name}.")
    endif()
    set(${name}_dir "${folder}" PARENT_SCOPE)
endfunction()

locate_library(libfdt TORVA_LIBFDT_DIR libfdt.h
    device-tree-compiler device-tree-compiler_1.7.2.orig.tar.xz
    92d8ca769805ae1f176204230438fe52808f4e1c7944053c9eec0e649b237539
    "*/libfdt/*.[ch]")
locate_library(xz TORVA_XZ_DIR xz.h
    busybox busybox_1.37.0.orig.tar.bz2
    3311dff32e746499f4df0d5df04d7eb396382d7e108bb9250e7b519b837043a4
    "*/archival/libarchive/unxz/*.[ch]")

function(add_libfdt target)
    set(sources fdt.c fdt_empty_tree.c fdt_ro.c fdt_rw.c fdt_sw.c fdt_wip.c)
    list(TRANSFORM sources PREPEND "${libfdt_dir}/")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} SYSTEM PUBLIC "${libfdt_dir}")
    # Strict C++ hides strnlen.
    target_compile_definitions(${target} PUBLIC _DEFAULT_SOURCE)
    # Its test of a property's length relies on signed arithmetic that wraps.
    target_compile_options(${target} PRIVATE -fwrapv)
endfunction()

# Single-call mode with the ARM filter, allocating from the start-up heap.
function(add_xz_decoder target)
    set(sources xz_dec_bcj.c xz_dec_lzma2.c xz_dec_stream.c)
    list(TRANSFORM sources PREPEND "${xz_dir}/")
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} SYSTEM PUBLIC "${xz_dir}")
    target_compile_definitions(${target} PRIVATE
        XZ_DEC_ARM XZ_DEC_SINGLE NOINLINE= malloc=heap_alloc free=heap_release)
endfunction()
