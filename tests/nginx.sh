# Sourced by a test that needs a web server: nginx on the loopback, run by
# the test and stopped with it. $tmp is the test's folder (testing.sh).
#
#	nginx_start SERVERS: nginx with the server blocks SERVERS, the first
#	listening on $port (a port chosen here, and set); waits until it
#	answers. Its access log, "REQUEST STATUS RANGE USER-AGENT", is
#	$tmp/nginx/access.log; nginx_stop stops it.
nginx=$(command -v nginx || echo /usr/sbin/nginx)
port=$((20000 + RANDOM % 20000))

nginx_start() {
	mkdir -p "$tmp/nginx"
	chmod a+rx "$tmp"	# nginx's workers may run as another user
	cat > "$tmp/nginx/conf" <<-EOF
	daemon off;
	pid $tmp/nginx/pid;
	error_log $tmp/nginx/error.log;
	events { worker_connections 64; }
	http {
		include /etc/nginx/mime.types;
		log_format agent '\$request \$status \$http_range "\$http_user_agent"';
		access_log $tmp/nginx/access.log agent;
		client_body_temp_path $tmp/nginx/body;
		proxy_temp_path $tmp/nginx/proxy;
		fastcgi_temp_path $tmp/nginx/fastcgi;
		uwsgi_temp_path $tmp/nginx/uwsgi;
		scgi_temp_path $tmp/nginx/scgi;
		$1
	}
	EOF
	"$nginx" -c "$tmp/nginx/conf" -e "$tmp/nginx/error.log" &
	nginx_pid=$!
	for ((i = 0; i < 50; i++)); do
		wget -q -O /dev/null "http://127.0.0.1:$port/" && break
		sleep 0.1
	done
}

nginx_stop() {
	kill "$nginx_pid" 2> /dev/null
	wait "$nginx_pid" 2> /dev/null
}
