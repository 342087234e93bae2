# The 16-bit build of a program: the options of every real-mode object and
# dos_com, which links a program folder's sources with dos/real/ into a .COM.
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)

set(DOS_COMPILE_OPTIONS
    -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -nostdlib -nostdinc++ -ffunction-sections -fdata-sections
    -fno-delete-null-pointer-checks -g0)
set(DOS_LINK_OPTIONS -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/com.ld
    -Wl,--no-warn-rwx-segments -Wl,--build-id=none -Wl,-z,noexecstack)

# dos_com(name STACK bytes [LIMIT bytes] [INCLUDE dirs...]
#         [SOURCES files...]): the program of this folder (or of the sources
# given) as build/dos/NAME.COM. LIMIT is the most of the
# segment that the image, its data and its stack may take (64 KiB less
# the PSP and a little room by default).
function(dos_com name)
  if(NOT DOS_BUILD)
    return()
  endif()
  cmake_parse_arguments(COM "" "STACK;LIMIT" "INCLUDE;SOURCES" ${ARGN})
  if(NOT COM_LIMIT)
    set(COM_LIMIT 0xFFF0)
  endif()
  if(COM_SOURCES)
    set(sources ${COM_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  endif()
  add_executable(${name}_com ${sources} $<TARGET_OBJECTS:dos_real>)
  target_compile_options(${name}_com PRIVATE ${DOS_COMPILE_OPTIONS})
  target_include_directories(${name}_com BEFORE PRIVATE ${COM_INCLUDE})
  target_include_directories(${name}_com SYSTEM BEFORE PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/include)
  target_link_options(${name}_com PRIVATE ${DOS_LINK_OPTIONS} -Wl,--defsym,__stack_size=${COM_STACK}
                      -Wl,--defsym,__memory_limit=${COM_LIMIT})
  set_target_properties(${name}_com PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOS_OUTPUT_DIR} OUTPUT_NAME ${name}.elf
                        LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/com.ld)
  string(TOUPPER ${name} upper)
  add_custom_command(TARGET ${name}_com POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}_com> ${DOS_OUTPUT_DIR}/${upper}.COM
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/com_size.sh $<TARGET_FILE:${name}_com> ${DOS_OUTPUT_DIR}/${upper}.COM
    VERBATIM)
endfunction()

