-- Shared by the session scripts: the plug-in under test, its parameters and
-- the engine's pace.
-- Environment: KNAR_PLUGIN_TYPE (VST3, LV2, or empty for no plug-in),
-- KNAR_PLUGIN_ID (the VST3's name or the LV2's URI), KNAR_PARAMETERS (the
-- IDs of the parameters other than the on/off switch, in the host's order).

local type_name = os.getenv ("KNAR_PLUGIN_TYPE") or ""
plugin_type = ({ VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 })[type_name]
plugin_id = os.getenv ("KNAR_PLUGIN_ID")

-- The parameters in the order both formats number them (Ardour's parameter
-- 0 onwards: the VST3's first ones, the LV2's first control ports); the LV2's
-- enabled port follows them, the VST3's Bypass likewise.
parameters = {}
for id in (os.getenv ("KNAR_PARAMETERS") or ""):gmatch ("%S+") do
    parameters[#parameters + 1] = id
end

-- Ardour's number (from 0) for the parameter `id`; the switch's is #parameters.
function parameter_index (id)
    for index, name in ipairs (parameters) do
        if name == id then
            return index - 1
        end
    end
    error ("no parameter " .. id)
end

-- Lets the session process `samples` of audio with the transport rolling,
-- however long the machine takes for it (up to a minute), then stops.
function process_for (samples)
    local start = Session:transport_sample ()
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

    for _ = 1, 600 do
        ARDOUR.LuaAPI.usleep (100000)
        if Session:transport_sample () - start >= samples then
            break
        end
    end

    assert (Session:transport_sample () - start >= samples, "the engine did not process in a minute")
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (100000)
end

-- A new stereo track with the plug-in on it (after `before`, a processor, if
-- given); without a plug-in under test, the track and `before` alone.
function add_track_with_plugin (name, before)
    local tracks = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                            ARDOUR.TrackMode.Normal, true)
    local track = tracks:front ()

    if before then
        track:add_processor_by_index (before, 0, nil, true)
    end

    if not plugin_type then
        return nil
    end

    local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, plugin_type, "")
    assert (not proc:isnil (), "Ardour does not know the plugin: is it scanned?")
    track:add_processor_by_index (proc, before and 1 or 0, nil, true)
    return proc
end

-- Chooses a factory program by name, as a user does from the preset list.
function choose_program (proc, label)
    local plugin = proc:to_insert ():plugin (0)
    local preset = plugin:preset_by_label (label)
    assert (preset and preset.valid, "no program '" .. label .. "'")
    plugin:load_preset (preset)
end

-- Ardour's own control (the one its generic interface and automation lanes
-- use) for the plug-in's parameter `index` (from 0): a control input of the
-- VST3 (normalised), a control port of the LV2 (plain units).
function parameter_control (proc, index)
    local port = proc:to_insert ():plugin (0):nth_parameter (index, true)
    local control = proc:to_automatable ():automation_control (
        Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
    assert (not control:isnil (), "no control for parameter " .. index)
    return control
end

-- Prints `label ID VALUE` for each parameter, as Ardour's controls read.
function print_parameters (proc, label)
    for index, id in ipairs (parameters) do
        print (label, id, parameter_control (proc, index - 1):get_value ())
    end
end

-- Sets the plug-in's parameter `id` through Ardour's control, to `value` in
-- the control's own units (the VST3's normalised, the LV2's plain).
function set_parameter (proc, id, value)
    parameter_control (proc, parameter_index (id)):set_value (value, PBD.GroupControlDisposition.NoGroup)
end
