#include "remote/RemotePage.h"

namespace qvr::remote
{
// One self-contained document: no external files, fonts or images, so it
// works on a phone with nothing but this plug-in to talk to. The pairing key
// comes in the address's fragment ("#k=", never sent in a request line or a
// Referer) and goes back in a header on each control request; without it the
// page only reads. A meter that stops answering must not look alive: after
// a second without a good /data answer the readings dim under a banner that
// says since when. One poll is in flight at most, and one that hangs is
// abandoned after a second, so a slow network never piles requests up. RESET
// wipes the session's statistics, so it asks for a second tap first.
// A paired page checks its key once when it loads, with the instance list
// (which answers our own key only to a request that holds it): a key that is
// refused (an old QR code, a mistyped address) disables the controls and
// says so, instead of every press failing silently. Every request carries
// the key, so the paired phone is served from the places kept for it; the
// report, which another machine may have only with the key, is fetched with
// it and shown from memory.
// Under the title: this instance's label, and the other instances on the
// same machine, each a link to its page on the same host address. The list
// carries the other pages' keys only when our own page is paired (the server
// gives keys only to a request with ours). Labels and formats come from
// track names and the registry: they only ever become text, never markup.
// PROFILE picks the delivery profile the session report checks: the choices
// come with /data, and the box follows the instance only when the choice
// there changes, so a poll never snaps back a box the user is choosing in.
const char* const kRemotePage = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no">
<title>Varnolt</title>
<style>
*{margin:0;padding:0;box-sizing:border-box}
body{background:#0a0a0a;color:#e8e0d0;font-family:-apple-system,system-ui,sans-serif;padding:12px}
.lbl,.val,.big,.cv,button,.title{font-family:Menlo,Consolas,"DejaVu Sans Mono",monospace}
.title{color:#00ff41;font-size:20px;font-weight:bold;letter-spacing:2px;padding:10px;text-align:center}
.cap{color:#555;font-size:10px;text-align:center;margin-top:4px}
.row{display:flex;align-items:center;gap:8px;margin:6px 0}
.lbl{color:#00ff41;font-size:10px;font-weight:bold}
.bl{width:44px;text-align:right;flex:none}
.val{color:#00ff41;font-size:11px;font-weight:bold}
.bv{width:52px;flex:none}
.track{flex:1;height:16px;background:#111;border-radius:3px;border:1px solid #1a2a1e;overflow:hidden}
.fill{height:100%;width:0;border-radius:2px;transition:width .06s}
.pk{background:#00ff41}
.rm{background:#aaff00}
.vu{display:flex;justify-content:center;gap:20px;padding:8px}
.vu>div{text-align:center}
.vu .big{white-space:nowrap}
.u{font-size:10px;font-weight:normal;color:#7a9a80}
.st{display:grid;grid-template-columns:repeat(auto-fit,minmax(130px,1fr));gap:4px 10px;margin:8px 0}
.st>div{display:flex;align-items:center;gap:6px;min-height:30px}
.st .lbl{width:44px;flex:none}
.val,.big,.cv,button{white-space:nowrap;line-height:1.25}
#bReset.arm{color:#ff3333;border-color:#ff3333}
#conn{position:sticky;top:0;z-index:1;background:#2a0808;color:#ff3333;border:1px solid #ff3333;border-radius:5px;padding:8px;margin-bottom:6px;text-align:center;font:bold 12px Menlo,Consolas,"DejaVu Sans Mono",monospace}
.stale .val,.stale .big,.stale .cv,.stale .fill,.stale .u,.stale #ov{opacity:.25}
.big{color:#00ff41;font-size:22px;font-weight:bold;text-align:center}
#ov{color:#ff3333;font-family:monospace;font-size:11px;font-weight:bold;text-align:center;white-space:pre;line-height:1.25;margin:6px 0}
.ctl{border-top:1px solid #1a2a1e;margin:12px 0 6px;padding-top:8px}
.cr{display:flex;justify-content:space-between;align-items:center;background:#0f140f;border:1px solid #1a2a1e;border-radius:6px;padding:10px 14px;margin:6px 0}
.cn{color:#666;font-size:11px;letter-spacing:1px;width:100px}
.cv{color:#00ff41;font-size:15px;font-weight:bold;text-align:center;flex:1}
button{background:#132015;color:#00ff41;border:1px solid #00ff41;border-radius:5px;padding:8px 14px;font-size:13px;font-weight:bold}
button:active{background:#00ff41;color:#0a0a0a}
button:disabled{background:#132015;color:#00ff41;opacity:.35}
select.cv{background:#132015;border:1px solid #00ff41;border-radius:5px;padding:6px;margin-left:8px}
select.cv:disabled{opacity:.35}
#label,.ins{font-family:Menlo,Consolas,"DejaVu Sans Mono",monospace;white-space:nowrap}
#label{color:#e8e0d0;font-size:14px;font-weight:bold;text-align:center;overflow:hidden;text-overflow:ellipsis;min-height:18px}
#insts{margin:8px 0 4px}
.ins{display:flex;justify-content:space-between;gap:8px;padding:7px 10px;margin:4px 0;background:#0f140f;border:1px solid #1a2a1e;border-radius:5px;color:#00ff41;font-size:12px;font-weight:bold;text-decoration:none}
.ins.cur{border-color:#00ff41;color:#e8e0d0}
.ins .il{overflow:hidden;text-overflow:ellipsis;min-width:0}
.ins .ip{color:#7a9a80;flex:none;font-weight:normal}
.rep{margin:14px 0 6px}.rep a{color:#00ff41;font:bold 12px monospace;letter-spacing:1px}
</style>
</head>
<body>
<div id="conn" role="alert" hidden>METER NOT ANSWERING SINCE <span id="since"></span></div>
<div class="title">VARNOLT</div>
<div id="label"></div>
<div class="cap">REMOTE METER</div>
<nav id="insts" hidden></nav>
<div class="row"><span class="lbl bl">PEAK L</span><div class="track"><div class="fill pk" id="pL"></div></div><span class="val bv" id="pLv"></span></div>
<div class="row"><span class="lbl bl">PEAK R</span><div class="track"><div class="fill pk" id="pR"></div></div><span class="val bv" id="pRv"></span></div>
<div class="row"><span class="lbl bl">RMS L</span><div class="track"><div class="fill rm" id="rL"></div></div><span class="val bv" id="rLv"></span></div>
<div class="row"><span class="lbl bl">RMS R</span><div class="track"><div class="fill rm" id="rR"></div></div><span class="val bv" id="rRv"></span></div>
<div class="vu"><div><div class="cap">VU L</div><div class="big" id="vL">---</div></div><div><div class="cap">VU R</div><div class="big" id="vR">---</div></div></div>
<div class="vu"><div><div class="cap">MOMENTARY LUFS</div><div class="big"><span id="lMo">---</span> <span class="u">LUFS</span></div></div><div><div class="cap">SHORT-TERM LUFS</div><div class="big"><span id="lS">---</span> <span class="u">LUFS</span></div></div></div>
<div class="st">
<div><span class="lbl">INTEG</span><span class="val"><span id="lI">---</span> <span class="u">LUFS</span></span></div>
<div><span class="lbl">LRA</span><span class="val" id="lra">---</span></div>
<div><span class="lbl">MAX M</span><span class="val"><span id="lM">---</span> <span class="u">LUFS</span></span></div>
<div><span class="lbl">TP MAX</span><span class="val" id="tpm">---</span></div>
<div><span class="lbl">AUTO</span><span class="val" id="lA">--</span></div>
<div><button id="bReset" onclick="askReset()">RESET</button></div>
</div>
<div class="cap">EBU MODE G10 &middot; TARGET <span id="tgt">-23</span> LUFS</div>
<div class="cap" id="vucal">0 VU = -10 dBFS</div>
<div class="cap">PHASE CORRELATION</div>
<div class="big" id="ph">0.00</div>
<div class="cap">L/R BALANCE</div>
<div class="big" id="bal">0.0 dB</div>
<div id="ov">&nbsp;</div>
<div class="ctl">
<div class="cap" id="pair" hidden>SCAN THE QR CODE TO CONTROL</div>
<div class="cr"><span class="cn">DITHER MODE</span><span class="cv" id="v_dm">---</span><button onclick="go('/cycle?p=ditherMode')">NEXT</button></div>
<div class="cr"><span class="cn">DITHER BITS</span><span class="cv" id="v_db">---</span><button onclick="go('/cycle?p=ditherBits')">NEXT</button></div>
<div class="cr"><span class="cn">PEAK HOLD</span><span class="cv" id="v_ph2">---</span><button onclick="go('/cycle?p=peakHold')">NEXT</button></div>
<div class="cr"><span class="cn">RMS WINDOW</span><span class="cv" id="v_rw">---</span><button onclick="go('/cycle?p=rmsWindow')">NEXT</button></div>
<div class="cr"><span class="cn">DC REMOVE</span><span class="cv" id="v_dc">---</span><button onclick="toggleDc()">TOGGLE</button></div>
<div class="cr"><span class="cn">PROFILE</span><select id="prof" class="cv" onchange="pickProfile()"><option value="">NONE</option></select></div>
</div>
<div class="cap rep"><a id="report" href="/report.png" target="_blank" rel="noopener">SESSION REPORT</a></div>
<script>
function $(i){return document.getElementById(i)}
var key=(/[#&]k=([A-Za-z0-9_-]+)/.exec(location.hash)||[])[1];
var H=key?{'X-Varnolt-Key':key}:{};
function go(u){if(key)fetch(u,{headers:H}).catch(function(){})}
function lvl(d){return d>-100?d.toFixed(1):'---'}
function bar(i,d){$(i).style.width=Math.max(0,Math.min(100,(d+60)/60*100))+'%'}
function vu(v){if(!(v>-100))return '---';var t=v.toFixed(1);return (parseFloat(t)>0?'+':'')+t+' VU'}
function show(j){
bar('pL',j.peakL);bar('pR',j.peakR);bar('rL',j.rmsL);bar('rR',j.rmsR);
$('pLv').textContent=lvl(j.peakL);$('pRv').textContent=lvl(j.peakR);
$('rLv').textContent=lvl(j.rmsL);$('rRv').textContent=lvl(j.rmsR);
$('vL').textContent=vu(j.vuL);$('vR').textContent=vu(j.vuR);
$('lMo').textContent=lvl(j.lufs);$('lS').textContent=lvl(j.lufsS);$('lI').textContent=lvl(j.lufsI);$('lM').textContent=lvl(j.lufsMaxM);
$('lra').textContent=j.lra.toFixed(1)+' LU';
$('tpm').textContent=j.tpMax>-100?j.tpMax.toFixed(1)+' dBTP':'---';
$('lA').textContent=j.lufsAuto?'ON':'OFF';
if('target' in j)$('tgt').textContent=j.target.toFixed(1).replace(/\.0$/,'');
if('vuCal' in j)$('vucal').textContent='0 VU = '+j.vuCal.toFixed(0)+' dBFS';
var p=$('ph');p.textContent=j.phase.toFixed(2);p.style.color=j.phase<0?'#ff3333':'#00ff41';
$('bal').textContent=(j.balance>0?'+':'')+j.balance.toFixed(1)+' dB';
$('ov').textContent=(j.overL>0||j.overR>0)?'OVERS  L:'+j.overL+'  R:'+j.overR:' ';
$('v_dm').textContent=j.pdm;$('v_db').textContent=j.pdb;$('v_ph2').textContent=j.pph;$('v_rw').textContent=j.prw;
$('v_dc').textContent=j.dcOn?'ON':'OFF';
if(typeof j.label=='string')$('label').textContent=j.label;
profiles(j)}
var offered='',chosen=null;
function profiles(j){if(typeof j.profiles!='string'||typeof j.profile!='string')return;var s=$('prof');
if(j.profiles!=offered){offered=j.profiles;chosen=null;while(s.options.length>1)s.remove(1);
j.profiles.split(',').forEach(function(n){if(n)s.add(new Option(n,n))})}
if(j.profile!=chosen){chosen=j.profile;s.value=j.profile}}
function pickProfile(){var s=$('prof'),n=s.options.length-1;if(n>0)go('/set?p=profile&v='+(s.selectedIndex/n).toFixed(4))}
var shown='';
function addressOf(i){var u=new URL('/',location.href);u.port=String(i.port);
u.hash=(typeof i.key=='string'&&/^[A-Za-z0-9_-]{1,64}$/.test(i.key))?'k='+i.key:'';return u.href}
function span(c,t){var e=document.createElement('span');e.className=c;e.textContent=t;return e}
function list(l){var a=(l&&l.instances)||[],t=JSON.stringify(a);if(t==shown)return;shown=t;var n=$('insts');n.textContent='';
a.forEach(function(i){if(!(i.port%1==0&&i.port>0&&i.port<65536))return;
var e=document.createElement(i.self?'div':'a');e.className=i.self?'ins cur':'ins';if(!i.self)e.href=addressOf(i);
e.appendChild(span('il',String(i.label)));e.appendChild(span('ip',String(i.format)+' \u00b7 '+i.port));n.appendChild(e)});
n.hidden=n.children.length<2}
var listing=false;
var kc=!key;
function lock(t){document.querySelectorAll('button,select').forEach(function(b){b.disabled=1});if(t)$('pair').textContent=t;$('pair').hidden=0}
function verify(r,t){if(kc||r.status!=403&&!r.ok)return;kc=1;if(!r.ok||/"self":true/.test(t)&&t.indexOf(key+'"')<0)lock('THIS CODE IS NO LONGER VALID: SCAN THE QR CODE AGAIN')}
function pollList(){if(listing)return;listing=true;var c=new AbortController(),t=setTimeout(function(){c.abort()},1000);
fetch('/instances',{signal:c.signal,headers:H}).then(function(r){return r.text().then(function(t){verify(r,t);if(r.ok)list(JSON.parse(t))})})
.catch(function(){}).then(function(){clearTimeout(t);listing=false})}
var R='a[href^="/report."]';
document.addEventListener('click',function(e){var a=e.target.closest(R);if(a&&key){e.preventDefault();var w=open('');
fetch(a.getAttribute('href'),{headers:H}).then(function(r){if(!r.ok)throw 0;return r.blob()}).then(function(b){w.location=URL.createObjectURL(b)},function(){w.close()})}});
var busy=false,lastGood=Date.now(),armed=0;
function two(n){return (n<10?'0':'')+n}
function clock(t){var d=new Date(t);return two(d.getHours())+':'+two(d.getMinutes())+':'+two(d.getSeconds())}
function check(){var s=Date.now()-lastGood>1000;document.body.classList.toggle('stale',s);$('conn').hidden=!s;if(s)$('since').textContent=clock(lastGood)}
function poll(){if(busy)return;busy=true;var c=new AbortController(),t=setTimeout(function(){c.abort()},1000);
fetch('/data',{signal:c.signal,headers:H}).then(function(r){if(!r.ok)throw r.status;return r.json()}).then(function(j){show(j);lastGood=Date.now()})
.catch(function(){}).then(function(){clearTimeout(t);busy=false;check()})}
function askReset(){var b=$('bReset');clearTimeout(armed);
if(b.className){armed=0;b.className='';b.textContent='RESET';go('/reset');return}
b.className='arm';b.textContent='CONFIRM';armed=setTimeout(function(){b.className='';b.textContent='RESET'},3000)}
function toggleDc(){fetch('/data').then(function(r){return r.json()}).then(function(j){go('/set?p=dcRemove&v='+(j.dcOn?0:1))}).catch(function(){})}
if(!key){lock();if(!/^(127\.|localhost|\[::1)/.test(location.hostname))document.querySelectorAll(R).forEach(function(a){a.hidden=1})}
poll();setInterval(function(){poll();check()},120);
pollList();setInterval(pollList,2000);
</script>
</body>
</html>
)HTML";
} // namespace qvr::remote
