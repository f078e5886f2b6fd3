#include "sweep.hpp"

int main(int argc, char** argv) { return elvkit::sweep::run_elevcut(argc, argv); }
