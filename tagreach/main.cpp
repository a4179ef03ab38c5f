#include "tagreach/TagReach.h"

int main(int argc, char** argv) { return RunTagreach(argc, argv); }
