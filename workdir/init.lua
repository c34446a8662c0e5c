-- The bundled work directory: starts the client and leaves it running until it is closed
-- (Ctrl-C in the terminal).
print(g_app.getName() .. " " .. g_app.getVersion() .. " started on " .. g_app.getOs() .. "; press Ctrl-C to quit.")
