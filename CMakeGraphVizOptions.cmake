# Read by `cmake --graphviz` (scripts/architecture-graph.sh): the picture in docs/architecture.svg
# shows the libraries this project builds and the program, and how they link, nothing else.
set(GRAPHVIZ_GRAPH_NAME "TelnetTestUtility")
set(GRAPHVIZ_GRAPH_HEADER "node [ fontsize = \"12\" ];")
# Qt, the sound libraries and anything else found on the system.
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_UNKNOWN_LIBS FALSE)
set(GRAPHVIZ_CUSTOM_TARGETS FALSE)
# The compiler-warning flags every target links play no role in the layering; the tests, benchmarks,
# fuzz targets and include probes are left out when a build folder that has them is drawn.
set(GRAPHVIZ_IGNORE_TARGETS
    "^ttu_warnings$"
    "^ttu_test"
    "_test$"
    "_probe$"
    "^bench_"
    "^fuzz_")
# One picture, not one file per target.
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
