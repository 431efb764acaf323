/*
 * Defines the renderer's shared switches and counters, starting from their declared defaults.
 */
#include "render/stats.h"
#include "render/switches.h"

render_switch_table render_switches;
render_stat_table render_stats;
