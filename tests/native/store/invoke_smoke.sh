#!/usr/bin/env bash
# The store commands from a shell: one session of pellor-invoke against a
# fresh data folder, every answer compared (times masked as TS).
set -euo pipefail
tool=${1:?usage: invoke_smoke.sh PATH_TO_PELLOR_INVOKE}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$tool" --data-dir "$dir/app" >"$dir/out" 2>"$dir/err" <<'IN'
save_pos_inventory {"pharmacyId":"p1","items":[{"inventory_id":"b1","medicine_id":"m1","brand_name":"Paracetamol","quantity":0,"expiry_date":"2025-01-01"},["b2","m1","Paracetamol",null,null,null,5,null,1500],{"inventory_id":"b3","medicine_id":"m1","brand_name":"Paracetamol","quantity":3,"expiry_date":"2026-06-30","price_retail":1499.5},{"inventory_id":"a1","medicine_id":"m2","brand_name":"Amoxil","generic_name":"amoxicillin","quantity":10}]}
search_pos_inventory {"pharmacyId":"p1","query":"pa%r_a"}
apply_local_sale_to_pos_inventory {"pharmacyId":"p1","items":[{"inventory_id":"b3","quantity":7},["nope",1]]}
upsert_local_pos_batch {"pharmacyId":"p1","item":{"inventory_id":"a1","medicine_id":"m2","brand_name":"Amoxil","quantity":4}}
list_pos_inventory {"pharmacyId":"p1"}
save_pos_inventory {"pharmacyId":"p1","items":[["d","m9","Dup",null,null,null,1,null,null],["d","m9","Dup",null,null,null,1,null,null]]}
list_pos_inventory {"pharmacyId":"p1"}
save_receipt {"id":"local-1","pharmacyId":"p1","payloadJson":"{\"total\":100}"}
save_receipt {"id":"local-1","pharmacyId":"p1","saleId":"s-9","payloadJson":"{\"total\":120}"}
list_receipts {"pharmacyId":"p1","limit":100}
save_dashboard_snapshot {"pharmacyId":"p1","kpisJson":"{\"sales\":5}"}
save_dashboard_snapshot {"pharmacyId":"p1","topProductsJson":"[]"}
get_dashboard_snapshot {"pharmacyId":"p1"}
save_profile_photo {"userId":"u1","bytes":[255,0,12]}
get_profile_photo {"userId":"u1"}
save_profile_photo {"userId":"..","bytes":[1]}
cache_put {"key":"u1|/pharmacies/p1/orders?page=1","body":"[1]"}
cache_get_like {"prefix":"u1|/pharmacies/p1/orders?"}
cache_last_synced {"prefix":"u1|"}
image_put {"url":"https://x/logo.png","dataUrl":"data:image/png;base64,AA=="}
image_has {"url":"https://x/logo.png"}
auth_save {"identifier":"a@b.tz","salt":"00","hash":"ff","iterations":150000,"authJson":"{}"}
auth_get {"identifier":"a@b.tz"}
cache_prune {"days":14}
cache_clear
image_get {"url":"https://x/logo.png"}
get_receipt {"id":"missing"}
IN

cat >"$dir/want" <<'WANT'
ok null
ok [{"inventory_id":"b3","medicine_id":"m1","brand_name":"Paracetamol","generic_name":null,"strength":null,"dosage_form":null,"quantity":3,"expiry_date":"2026-06-30","price_retail":1499.5}]
ok null
ok null
ok [{"inventory_id":"a1","medicine_id":"m2","brand_name":"Amoxil","generic_name":null,"strength":null,"dosage_form":null,"quantity":4,"expiry_date":null,"price_retail":null},{"inventory_id":"b2","medicine_id":"m1","brand_name":"Paracetamol","generic_name":null,"strength":null,"dosage_form":null,"quantity":5,"expiry_date":null,"price_retail":1500.0}]
err UNIQUE constraint failed: pos_inventory_cache.pharmacy_id, pos_inventory_cache.inventory_id
ok [{"inventory_id":"a1","medicine_id":"m2","brand_name":"Amoxil","generic_name":null,"strength":null,"dosage_form":null,"quantity":4,"expiry_date":null,"price_retail":null},{"inventory_id":"b2","medicine_id":"m1","brand_name":"Paracetamol","generic_name":null,"strength":null,"dosage_form":null,"quantity":5,"expiry_date":null,"price_retail":1500.0}]
ok null
ok null
ok [{"id":"local-1","pharmacy_id":"p1","sale_id":"s-9","payload_json":"{\"total\":120}","created_at":"TS"}]
ok null
ok null
ok {"kpis_json":"{\"sales\":5}","top_products_json":"[]","orders_by_status_json":null,"satisfaction_json":null,"cached_at":"TS"}
ok null
ok "/wAM"
err invalid user id for profile photo: not a plain file name
ok null
ok {"body":"[1]","cached_at":"TS"}
ok "TS"
ok null
ok true
ok null
ok {"salt":"00","hash":"ff","iterations":150000,"auth_json":"{}"}
ok null
ok null
ok null
ok null
WANT

sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TS/g' "$dir/out" >"$dir/got"
if ! diff -u "$dir/want" "$dir/got"; then
  echo "--- stderr" >&2
  cat "$dir/err" >&2
  exit 1
fi
[ ! -e "$dir/app/profile_photos/...bin" ] && [ ! -e "$dir/app/..bin" ] && [ -f "$dir/app/profile_photos/u1.bin" ]
echo "store commands through pellor-invoke: ok"
