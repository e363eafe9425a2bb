extern "C" {
    ;
}
