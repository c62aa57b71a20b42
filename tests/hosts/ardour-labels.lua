-- Run by vst3-ardour.sh through ardour7-lua (Ardour 7 without its window).
-- Puts the VST3 plug-in on one track and the LV2 plug-in on another, renames
-- both tracks, and prints what each instance's server then reports: the
-- registry file, and /data and /instances from every registered port.
--
-- Environment: SESSION_DIR, VARNOLT_URI (the LV2's), HOME (the registry).
local session_dir = os.getenv ("SESSION_DIR")
local uri = os.getenv ("VARNOLT_URI")

local function sh (command)
  local pipe = io.popen (command)
  local out = pipe:read ("a")
  pipe:close ()
  return out
end

local function registry ()
  return sh ("cat \"$HOME/.config/QVR/controller_ports.json\" 2>/dev/null")
end

-- Waits (up to 10 s) until the registry text holds every fragment.
local function await (fragments)
  local text = ""
  for _ = 1, 100 do
    text = registry ()
    local all = true
    for _, f in ipairs (fragments) do
      if not text:find (f, 1, true) then all = false end
    end
    if all then return text end
    os.execute ("sleep 0.1")
  end
  return text
end

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (session_dir, "labels", 48000), "no session")

-- Everything that holds a plug-in lives in this function (see ardour-session.lua).
local function build ()
  local order = ARDOUR.PresentationInfo.max_order
  local first = Session:new_audio_track (2, 2, nil, 1, "Audio", order, ARDOUR.TrackMode.Normal, true):front ()
  local second = Session:new_audio_track (2, 2, nil, 1, "Audio", order, ARDOUR.TrackMode.Normal, true):front ()
  local vst3 = ARDOUR.LuaAPI.new_plugin (Session, "Varnolt", ARDOUR.PluginType.VST3, "")
  assert (not vst3:isnil (), "Ardour cannot load the VST3 plug-in")
  assert (first:add_processor_by_index (vst3, 0, nil, true) == 0, "the VST3 plug-in was not added")
  local lv2 = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
  assert (not lv2:isnil (), "Ardour cannot load " .. uri)
  assert (second:add_processor_by_index (lv2, 0, nil, true) == 0, "the LV2 plug-in was not added")
  print ("loaded")
  print ("first " .. await ({ '"format": "VST3"', '"format": "LV2"' }))
  first:set_name ("Master Bus")
  second:set_name ("Stems")
end
build ()
collectgarbage ()

local text = await ({ '"label": "Master Bus"' })
print ("registry " .. text)
for port in text:gmatch ('"port": (%d+)') do
  print ("data " .. port .. " " .. sh ("curl -s --max-time 3 http://127.0.0.1:" .. port .. "/data"))
  print ("instances " .. port .. " " .. sh ("curl -s --max-time 3 http://127.0.0.1:" .. port .. "/instances"))
end
close_session ()
