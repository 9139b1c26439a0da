# CMake's own FindOpenSSL, with the Windows system libraries that a static
# libcrypto built for mingw needs carried by OpenSSL::Crypto.
include(${CMAKE_ROOT}/Modules/FindOpenSSL.cmake)

if(TARGET OpenSSL::Crypto)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               ws2_32 crypt32 user32 advapi32)
endif()
