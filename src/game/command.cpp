/*
 * Defines the one shared command_record; its flags all start false.
 */
#include "game/command.h"

command_record command_local;
