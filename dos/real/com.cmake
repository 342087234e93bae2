# The 16-bit build of a program: the options of every real-mode object and
# dos_com, which links a program folder's sources with dos/real/ into a .COM.
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)

set(DOS_COMPILE_OPTIONS
    -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -nostdlib -nostdinc++ -ffunction-sections -fdata-sections
    -fno-delete-null-pointer-checks -g0)
set(DOS_LINK_OPTIONS -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/com.ld
    -Wl,--no-warn-rwx-segments -Wl,--build-id=none -Wl,-z,noexecstack)

# dos_com(name STACK bytes [LIMIT bytes] [REFUSAL code] [TEST_BUILD]
#         [INCLUDE dirs...] [SOURCES files...]): the program of this folder
# (or of the sources given) as build/dos/NAME.COM. LIMIT is the most of the
# segment that the image, its data and its stack may take (64 KiB less
# the PSP and a little room by default); REFUSAL is the return code of the
# start-up code's refusals (an old processor, too little memory), the
# program's own code for "cannot run here" (1 by default). TEST_BUILD also
# makes build/dos/test/NAME.COM, the same program with the keyboard of a
# script (testsupport/dos/script_keyboard.cpp) for runs whose keys run out.
function(dos_com name)
  if(NOT DOS_BUILD)
    return()
  endif()
  cmake_parse_arguments(COM "TEST_BUILD" "STACK;LIMIT;REFUSAL" "INCLUDE;SOURCES" ${ARGN})
  if(NOT COM_LIMIT)
    set(COM_LIMIT 0xFFF0)
  endif()
  if(NOT DEFINED COM_REFUSAL)
    set(COM_REFUSAL 1)
  endif()
  if(COM_SOURCES)
    set(sources ${COM_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  endif()
  string(TOUPPER ${name} upper)
  set(builds ${name}_com "" $<TARGET_OBJECTS:dos_real_keyboard>)
  if(COM_TEST_BUILD)
    list(APPEND builds ${name}_test_com /test $<TARGET_OBJECTS:dos_script_keyboard>)
  endif()
  while(builds)
    list(POP_FRONT builds target folder keyboard)
    add_executable(${target} ${sources} $<TARGET_OBJECTS:dos_real> ${keyboard})
    target_compile_options(${target} PRIVATE ${DOS_COMPILE_OPTIONS})
    target_include_directories(${target} BEFORE PRIVATE ${COM_INCLUDE})
    target_include_directories(${target} SYSTEM BEFORE PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/include)
    target_link_options(${target} PRIVATE ${DOS_LINK_OPTIONS} -Wl,--defsym,__stack_size=${COM_STACK}
                        -Wl,--defsym,__memory_limit=${COM_LIMIT} -Wl,--defsym,__refusal_code=${COM_REFUSAL})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOS_OUTPUT_DIR}${folder}
                          OUTPUT_NAME ${name}.elf LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/com.ld)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${DOS_OUTPUT_DIR}${folder}/${upper}.COM
      COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/com_size.sh $<TARGET_FILE:${target}> ${DOS_OUTPUT_DIR}${folder}/${upper}.COM
      VERBATIM)
  endwhile()
endfunction()
