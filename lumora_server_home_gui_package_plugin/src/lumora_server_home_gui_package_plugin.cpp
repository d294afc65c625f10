// The plug-in's method channel arrives with the host's plug-in registrar.
