-- Loads the session, lets the engine process a second of audio, prints the
-- plug-in's makeup as Ardour reads it back (the VST3's control input,
-- normalised; the LV2's property control, in dB) and saves again, so that the session's copy of the plug-in's
-- own state is the one the plug-in holds now.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR and those of engine.lua.

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME")), "could not load the session")
process_for (48000)

for route in Session:get_routes ():iter () do
    local proc = route:nth_plugin (0)

    if not proc:isnil () then
        if plugin_type == ARDOUR.PluginType.VST3 then
            print ("loaded-makeup", ARDOUR.LuaAPI.get_processor_param (proc, 4, true))
        else
            print ("loaded-makeup-control", property_control (proc, "makeup"):get_value ())
        end

        print ("loaded-program", proc:to_insert ():plugin (0):last_preset ().label)
    end
end

Session:save_state ("", false, false, false, false, false)
close_session ()
