# Libraries of the Windows build. They come from the prefix that
# scripts/build-windows fills from Debian's source packages (static
# libraries with their CMake package files); this file gives them the target
# names the Linux build uses, so the folders' CMake files name one set.
set(QUORINDEL_WINDOWS_PREFIX "" CACHE PATH "Prefix holding the Windows builds of the libraries")
if(NOT QUORINDEL_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set QUORINDEL_WINDOWS_PREFIX (scripts/build-windows does)")
endif()
list(APPEND CMAKE_PREFIX_PATH "${QUORINDEL_WINDOWS_PREFIX}")
list(APPEND CMAKE_FIND_ROOT_PATH "${QUORINDEL_WINDOWS_PREFIX}")

# Release builds of the Windows suite keep their assertions.
option(QUORINDEL_ASSERTIONS "Keep assert() in optimised builds" OFF)
if(QUORINDEL_ASSERTIONS)
  string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
endif()
# UTF-16 Windows calls throughout; no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 _FILE_OFFSET_BITS=64
                        ENABLE_SNDFILE_WINDOWS_PROTOTYPES=1)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED CONFIG)
set(Boost_NO_BOOST_CMAKE ON)
find_package(Boost 1.74 REQUIRED)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR "${QUORINDEL_WINDOWS_PREFIX}")
find_package(OpenSSL REQUIRED)
find_path(KISSFFT_INCLUDE_DIR kissfft/kissfft.hh REQUIRED)
find_package(OpenGL REQUIRED)
find_package(glfw3 REQUIRED CONFIG)
find_package(SndFile REQUIRED CONFIG)
# RtAudio and RtMidi install no CMake package files; their libraries with
# the APIs they were built for (WASAPI, WinMM) and the system libraries those
# use.
find_library(QUORINDEL_RTAUDIO_LIB rtaudio REQUIRED)
find_library(QUORINDEL_RTMIDI_LIB rtmidi REQUIRED)
add_library(quorindel_rtaudio INTERFACE IMPORTED GLOBAL)
set_target_properties(quorindel_rtaudio PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${QUORINDEL_WINDOWS_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "__WINDOWS_WASAPI__"
  INTERFACE_LINK_LIBRARIES "${QUORINDEL_RTAUDIO_LIB};ksuser;mfplat;mfuuid;wmcodecdspuuid;winmm;ole32;Threads::Threads")
add_library(quorindel_rtmidi INTERFACE IMPORTED GLOBAL)
set_target_properties(quorindel_rtmidi PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${QUORINDEL_WINDOWS_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "__WINDOWS_MM__"
  INTERFACE_LINK_LIBRARIES "${QUORINDEL_RTMIDI_LIB};winmm;Threads::Threads")

# OpenSSL's static library needs the system's socket and certificate DLLs.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32 bcrypt)

function(quorindel_alias name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_property(TARGET ${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
endfunction()
quorindel_alias(PkgConfig::SNDFILE SndFile::sndfile)
quorindel_alias(PkgConfig::GLFW glfw)
quorindel_alias(PkgConfig::RTAUDIO quorindel_rtaudio)
quorindel_alias(PkgConfig::RTMIDI quorindel_rtmidi)

# What the platform layer calls: common item dialogs (COM), shell folders,
# child windows, processes.
set(QUORINDEL_PLATFORM_LIBS ole32 oleaut32 uuid shell32 shlwapi comdlg32 user32 gdi32 kernel32)
