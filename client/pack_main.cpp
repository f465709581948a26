// artifact-pack: packs content for the client's shipped data folder.
#include "client/script_pack.h"

int main(int argc, char** argv) { return client::PackMain(argc, argv); }
