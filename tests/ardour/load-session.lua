-- Loads the session, lets the engine process a second of audio, prints
-- Ardour's controls for the plug-in (`loaded ID VALUE`) and the program it
-- names, and saves again, so that the session's copy of the plug-in's own
-- state is the one the plug-in holds now.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR and those of engine.lua.

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME")), "could not load the session")
process_for (48000)

for route in Session:get_routes ():iter () do
    local proc = route:nth_plugin (0)

    if not proc:isnil () then
        print_parameters (proc, "loaded")
        print ("loaded-program", proc:to_insert ():plugin (0):last_preset ().label)
    end
end

Session:save_state ("", false, false, false, false, false)
close_session ()
