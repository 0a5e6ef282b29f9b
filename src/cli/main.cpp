#include "cli/commands.h"

int main(int argc, char** argv) { return novu::cli::Main(argc, argv); }
