/*
 * Hands over to run, which ends the process itself.
 */
#include "app/run.hpp"

int main() { mv::run(); }
