/*
 * Defines the one hook table; its slots start out null.
 */
#include "game/game_hooks.h"

game_hook_table game_hooks;
