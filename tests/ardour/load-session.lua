-- Loads the session, lets the engine process a second of audio and prints the
-- plugin's makeup parameter (normalised) as Ardour reads it back.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME.

local dir = os.getenv ("KNAR_SESSION_DIR")
local name = os.getenv ("KNAR_SESSION_NAME")
dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (dir, name), "could not load the session")
process_for (48000)

for route in Session:get_routes ():iter () do
    local proc = route:nth_plugin (0)

    if not proc:isnil () then
        print ("loaded-makeup", ARDOUR.LuaAPI.get_processor_param (proc, 4, true))
        print ("loaded-program", proc:to_insert ():plugin (0):last_preset ().label)
    end
end

close_session ()
