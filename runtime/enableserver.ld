/* The probe export under the runtime's own name (see CMakeLists.txt). */
"_enableServer@4" = enableServer;
