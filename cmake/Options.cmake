# Compiler settings shared by every target of the project, linked PRIVATE.
add_library(memoli_options INTERFACE)

target_compile_definitions(memoli_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING)

if(MSVC)
    target_compile_options(memoli_options INTERFACE /W4 /utf-8 $<$<BOOL:${MEMOLI_WERROR}>:/WX>)
else()
    target_compile_options(memoli_options INTERFACE -Wall -Wextra
        $<$<BOOL:${MEMOLI_WERROR}>:-Werror>)
endif()

if(MEMOLI_SANITIZERS)
    if(MSVC)
        message(FATAL_ERROR "MEMOLI_SANITIZERS needs GCC or Clang")
    endif()
    set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_compile_options(memoli_options INTERFACE ${_san})
    target_link_options(memoli_options INTERFACE ${_san})
endif()

if(MEMOLI_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "MEMOLI_FUZZ needs Clang (libFuzzer)")
    endif()
    # Coverage feedback for libFuzzer in every library that a target links; the targets
    # themselves add libFuzzer's main at link time.
    set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_compile_options(memoli_options INTERFACE ${_fuzz})
    target_link_options(memoli_options INTERFACE -fsanitize=address,undefined)
endif()
