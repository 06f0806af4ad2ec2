// Entry point of the Linux agent. Command-line arguments are not read.
#include "ajan.h"

int main() { ajanCalistir(); }
