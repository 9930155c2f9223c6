-- Creates a session with one stereo track carrying the plugin, selects the
-- factory program "Bass Control", turns makeup to 9 dB and saves.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME.

local dir = os.getenv ("KNAR_SESSION_DIR")
local name = os.getenv ("KNAR_SESSION_NAME")
dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (dir, name, 48000), "could not create the session")

local tracks = Session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin (Session, "ZUV KNAR", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "Ardour does not know the plugin: is it scanned?")
tracks:front ():add_processor_by_index (proc, 0, nil, true)

local plugin = proc:to_insert ():plugin (0)
local preset = plugin:preset_by_label ("Bass Control")
assert (preset and preset.valid, "no program 'Bass Control'")
plugin:load_preset (preset)
process_for (24000)

-- Ardour's parameter API works in normalised values here: 9 dB of 0..24 dB.
ARDOUR.LuaAPI.set_processor_param (proc, 4, 9.0 / 24.0)
process_for (24000)
print ("saved-makeup", ARDOUR.LuaAPI.get_processor_param (proc, 4, true))

Session:save_state ("", false, false, false, false, false)
close_session ()
