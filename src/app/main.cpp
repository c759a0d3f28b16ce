/*
 * Passes the command line to runTool with the default ToolRun and returns its exit status.
 */
#include "app/tool.h"

int main(int argc, char** argv) { return quillmoss::runTool(argc, argv); }
