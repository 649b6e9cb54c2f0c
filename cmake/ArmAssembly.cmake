# arm_binary(NAME SOURCE [BASE addr] [ENTRY symbol] [INCLUDES dir...] [DEPENDS file...])
# assembles an ARM2 program with the GNU assembler and turns it into a raw
# image at ${CMAKE_BINARY_DIR}/arm/NAME.bin, linked to run at BASE (default 0),
# beside the ELF file NAME.elf whose entry point is ENTRY (default 0).
# Every program can include roms/include and the generated oscalls.inc.
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)

set(ARM_OUTPUT_DIR ${CMAKE_BINARY_DIR}/arm)
file(MAKE_DIRECTORY ${ARM_OUTPUT_DIR})
# The OS call numbers, generated from the dispatcher's table (tools/oscalls).
set(OSCALLS_INC_DIR ${CMAKE_BINARY_DIR}/include)
set(OSCALLS_INC ${OSCALLS_INC_DIR}/oscalls.inc)
file(MAKE_DIRECTORY ${OSCALLS_INC_DIR})

function(arm_binary name source)
  cmake_parse_arguments(ARG "" "BASE;ENTRY" "INCLUDES;DEPENDS" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE 0)
  endif()
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY 0)
  endif()
  set(obj ${ARM_OUTPUT_DIR}/${name}.o)
  set(elf ${ARM_OUTPUT_DIR}/${name}.elf)
  set(bin ${ARM_OUTPUT_DIR}/${name}.bin)
  set(include_flags -I ${CMAKE_SOURCE_DIR}/roms/include -I ${OSCALLS_INC_DIR})
  foreach(dir ${ARG_INCLUDES})
    list(APPEND include_flags -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${ARM_AS} -mcpu=arm2 -mfloat-abi=soft ${include_flags} -o ${obj} ${source}
    COMMAND ${ARM_LD} -Ttext=${ARG_BASE} -e ${ARG_ENTRY} -o ${elf} ${obj}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${source} ${OSCALLS_INC} ${ARG_DEPENDS}
    COMMENT "Assembling ARM program ${name}"
    VERBATIM)
  add_custom_target(arm_${name} ALL DEPENDS ${bin})
  add_dependencies(arm_${name} oscalls_inc)
endfunction()
