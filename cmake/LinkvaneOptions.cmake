# One interface target carries the language level, the warnings and Qt's
# strictness switches; every target of the project links it.
add_library(linkvane_options INTERFACE)
target_compile_features(linkvane_options INTERFACE cxx_std_20)
target_compile_options(linkvane_options INTERFACE
    -Wall -Wextra -Wnon-virtual-dtor -Wold-style-cast)
target_compile_definitions(linkvane_options INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_KEYWORDS)
# Hardening for every build type, as Debian builds its packages: the
# programs parse hostile pages. Fortification needs optimisation, so a debug
# build optimises for debugging.
target_compile_options(linkvane_options INTERFACE
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fcf-protection
    $<$<CONFIG:Debug>:-Og>)
target_link_options(linkvane_options INTERFACE LINKER:-z,relro,-z,now)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(LINKVANE_WERROR)
    target_compile_options(linkvane_options INTERFACE -Werror)
endif()
if(LINKVANE_SANITIZE)
    target_compile_options(linkvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC's flow analysis sees through the sanitizers' instrumentation
        # badly and reports std::variant moves as reading uninitialized
        # memory; AddressSanitizer checks such reads for real.
        target_compile_options(linkvane_options INTERFACE -Wno-maybe-uninitialized)
    endif()
    target_link_options(linkvane_options INTERFACE -fsanitize=address,undefined)
endif()
