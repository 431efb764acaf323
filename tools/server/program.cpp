// cobalite-server: the stand-in game server program.
#include "server.h"

int main(int argc, char** argv) { return server_main(argc, argv); }
