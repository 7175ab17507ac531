/*
 * Hands control to mv::run and exits with 0 once it returns.
 */
#include "run.hpp"

int main() { mv::run(); }
