// cobalite-relay: a slow, lossy UDP link on loopback.
#include "relay.h"

int main(int argc, char** argv) { return relay_main(argc, argv); }
