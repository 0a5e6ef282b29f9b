/*
 * Hands control to Run, which ends the process itself and never returns.
 */
#include "app/startup.h"

int main(int argc, char** argv) { novu::app::Run(argc, argv); }
