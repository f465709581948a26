// artifact-peer: a stand-in game server for the demo run (client/game_peer.h).
#include "client/game_peer.h"

int main(int argc, char** argv) { return client::PeerMain(argc, argv); }
