#include "vadra/gui/program.h"

int main(int argc, char** argv) { return vadra::RunProgram(argc, argv); }
