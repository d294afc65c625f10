// A shared library that exports something, but not the plug-in entry point.
extern "C" __attribute__((visibility("default"))) int lumora_plugin_other(void)
{
    return 0;
}
