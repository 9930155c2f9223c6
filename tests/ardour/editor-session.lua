-- Creates a session with one stereo track carrying the plug-in, its threshold
-- at KNAR_THRESHOLD (in the control's units), for Ardour's own GUI to open
-- with the plug-in's editor. Prints Ardour's controls as saved (`saved ID VALUE`).
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR, KNAR_TRACK
-- (the track's name), KNAR_THRESHOLD and those of engine.lua.

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME"), 48000),
        "could not create the session")

local proc = add_track_with_plugin (os.getenv ("KNAR_TRACK"))
set_parameter (proc, "threshold", tonumber (os.getenv ("KNAR_THRESHOLD")))
process_for (4800)
print_parameters (proc, "saved")

Session:save_state ("", false, false, false, false, false)
close_session ()
