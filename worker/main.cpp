// trelvo-worker: the engine in a process of its own, driven by the batch layer.
#include "worker/worker_core.h"

int main(int argc, char** argv) { return trelvo::run_worker(argc, argv, {}); }
